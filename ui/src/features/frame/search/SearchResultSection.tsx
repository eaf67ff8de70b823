import type { ReactNode } from "react";

export function SearchResultSection({
  icon,
  title,
  children,
}: {
  icon: ReactNode;
  title: string;
  children: ReactNode;
}) {
  return (
    <section className="flex min-h-0 flex-col rounded-2xl border border-white/5 bg-white/[0.03]">
      <h3 className="flex items-center gap-2 border-b border-white/5 px-4 py-3 text-xs font-black tracking-[0.15em] text-kavrin-text-dark">
        {icon}
        {title}
      </h3>
      <div className="flex max-h-[50vh] flex-col gap-1 overflow-y-auto p-2">{children}</div>
    </section>
  );
}

export function ResultRow({
  image,
  fallback,
  title,
  subtitle,
  onClick,
  round = false,
}: {
  image: string;
  fallback: ReactNode;
  title: string;
  subtitle?: string;
  onClick: () => void;
  round?: boolean;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex items-center gap-3 rounded-xl p-2 text-left transition-colors hover:bg-white/5"
    >
      {image ? (
        <img
          src={image}
          alt=""
          className={`h-11 w-11 shrink-0 object-cover ${round ? "rounded-full" : "rounded-lg"}`}
        />
      ) : (
        <span
          className={`flex h-11 w-11 shrink-0 items-center justify-center bg-white/5 text-kavrin-text-dark ${round ? "rounded-full" : "rounded-lg"}`}
        >
          {fallback}
        </span>
      )}
      <span className="min-w-0">
        <span className="block truncate text-sm font-semibold text-white">{title}</span>
        {subtitle && (
          <span className="block truncate text-xs text-kavrin-text-dark">{subtitle}</span>
        )}
      </span>
    </button>
  );
}
