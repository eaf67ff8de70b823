import { useCallback, useEffect, useRef } from "react";

export interface AutoGrowTextareaProps {
  value: string;
  onChange?: (text: string) => void;
  placeholder?: string;
  className?: string;
}

// One row at first; its height follows the content.
export function AutoGrowTextarea({
  value,
  onChange,
  placeholder,
  className,
}: AutoGrowTextareaProps) {
  const ref = useRef<HTMLTextAreaElement | null>(null);
  const fit = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, []);
  useEffect(fit, [value, fit]);
  useEffect(() => {
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [fit]);
  return (
    <textarea
      ref={ref}
      rows={1}
      value={value}
      placeholder={placeholder}
      className={className}
      readOnly={!onChange}
      onChange={(e) => onChange?.(e.target.value)}
      style={{ resize: "none", overflow: "hidden" }}
    />
  );
}
