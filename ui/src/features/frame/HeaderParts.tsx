import clsx from "clsx";
import { Mail } from "lucide-react";

export function Logo({ onClick, compact = false }: { onClick: () => void; compact?: boolean }) {
  return (
    <button type="button" onClick={onClick} className="flex items-center gap-2.5">
      <img
        src="/logo.jpg"
        alt="Kavrin Logo"
        className={clsx("w-auto select-none", compact ? "h-7" : "h-9")}
        draggable={false}
      />
      {!compact && <span className="text-lg font-black tracking-tight text-white">Kavrin</span>}
    </button>
  );
}

// No mail box behind it yet.
export function EnvelopeButton({ className }: { className?: string }) {
  return (
    <button
      type="button"
      aria-label="Mesajlar"
      className={clsx(
        "rounded-full p-2.5 text-kavrin-text-light transition-colors hover:bg-white/10",
        className,
      )}
    >
      <Mail className="h-5 w-5" />
    </button>
  );
}
