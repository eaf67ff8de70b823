import { useMemo } from "react";
import { sanitizeHtml } from "./safeHtml.ts";

interface SafeHtmlProps {
  html: string | null | undefined;
  className?: string;
  as?: "div" | "span";
}

// Service HTML, sanitised before it reaches the page.
export function SafeHtml({ html, className, as: Tag = "div" }: SafeHtmlProps) {
  const clean = useMemo(() => sanitizeHtml(html), [html]);
  return <Tag className={className} dangerouslySetInnerHTML={{ __html: clean }} />;
}
