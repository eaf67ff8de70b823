import { ArrowLeft } from "lucide-react";

// The one way back of a screen that has nothing else to offer yet.
export function BackButton({
  label = "Geri Dön",
  onClick,
}: {
  label?: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="inline-flex items-center gap-2 rounded-full border border-white/10 bg-white/5 px-5 py-2.5 text-sm font-semibold text-white transition hover:bg-white/10"
    >
      <ArrowLeft className="h-4 w-4" />
      {label}
    </button>
  );
}
