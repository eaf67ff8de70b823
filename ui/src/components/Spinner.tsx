import clsx from "clsx";

export function Spinner({ className }: { className?: string }) {
  return (
    <span
      role="status"
      aria-label="Yükleniyor"
      className={clsx(
        "inline-block animate-spin rounded-full border-2 border-white/15 border-t-kavrin-purple-bright",
        className ?? "h-8 w-8",
      )}
    />
  );
}
