import clsx from "clsx";
import type { InputHTMLAttributes, ReactNode } from "react";

interface AuthTextFieldProps extends InputHTMLAttributes<HTMLInputElement> {
  label: string;
  icon: ReactNode;
  error?: boolean;
}

// A sign-in form field: upper-case label, leading icon, and an underline that grows in on focus.
export function AuthTextField({
  label,
  icon,
  error = false,
  id,
  className,
  ...input
}: AuthTextFieldProps) {
  const fieldId = id ?? `auth-${label.toLocaleLowerCase("tr-TR").replace(/\s+/g, "-")}`;
  return (
    <div className={clsx("flex flex-col gap-2", className)}>
      <label
        htmlFor={fieldId}
        className="text-[11px] font-bold tracking-[0.18em] text-kavrin-text-dark"
      >
        {label}
      </label>
      <div className="group relative">
        <span
          className={clsx(
            "pointer-events-none absolute top-1/2 left-4 -translate-y-1/2 transition-colors",
            error ? "text-red-400" : "text-kavrin-text-dark group-focus-within:text-white",
          )}
        >
          {icon}
        </span>
        <input
          id={fieldId}
          aria-invalid={error || undefined}
          className={clsx(
            "w-full rounded-xl border bg-black/30 py-3.5 pr-4 pl-12 text-sm text-white transition-colors outline-none placeholder:text-white/25",
            error ? "border-red-500/70" : "border-white/10 focus:border-white/25",
          )}
          {...input}
        />
        <span
          className={clsx(
            "absolute bottom-0 left-1/2 h-px -translate-x-1/2 transition-all duration-300",
            error
              ? "w-full bg-red-500"
              : "w-0 bg-[var(--auth-accent,#8B4EFF)] group-focus-within:w-full",
          )}
        />
      </div>
    </div>
  );
}
