import clsx from "clsx";
import { Check, Search } from "lucide-react";
import { useState } from "react";
import type { FilterOption } from "../../api/contents.ts";

interface FilterMultiSelectProps {
  title: string;
  items: FilterOption[];
  selectedItems: number[];
  onItemSelect: (id: number) => void;
  placeholder?: string;
}

const lower = (text: string) => text.toLocaleLowerCase("tr-TR");

export function FilterMultiSelect({
  title,
  items,
  selectedItems,
  onItemSelect,
  placeholder,
}: FilterMultiSelectProps) {
  const [query, setQuery] = useState("");
  const wanted = lower(query);
  const shown = items.filter((item) => lower(item.name).includes(wanted));

  return (
    <section className="space-y-3">
      <h3 className="text-xs font-bold tracking-widest text-kavrin-text-dark uppercase">{title}</h3>
      <label className="flex items-center gap-2 rounded-xl border border-white/10 bg-white/5 px-3 py-2 focus-within:border-kavrin-purple-bright/60">
        <Search className="h-4 w-4 shrink-0 text-kavrin-text-dark" />
        <input
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder={placeholder || `${title} ara...`}
          aria-label={placeholder || `${title} ara...`}
          className="w-full min-w-0 bg-transparent text-sm text-white placeholder:text-kavrin-text-dark focus:outline-none"
        />
      </label>
      <ul className="max-h-56 space-y-1 overflow-y-auto pr-1">
        {shown.length === 0 ? (
          <li className="px-3 py-4 text-center text-sm text-kavrin-text-dark">Sonuç bulunamadı</li>
        ) : (
          shown.map((item) => {
            const selected = selectedItems.includes(item.id);
            const count = item._count?.contents ?? 0;
            return (
              <li key={item.id}>
                <button
                  type="button"
                  aria-pressed={selected}
                  onClick={() => onItemSelect(item.id)}
                  className={clsx(
                    "flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-sm transition-colors",
                    selected
                      ? "bg-kavrin-purple-bright/20 text-white"
                      : "text-kavrin-text-light hover:bg-white/5",
                  )}
                >
                  <span
                    className={clsx(
                      "flex h-4 w-4 shrink-0 items-center justify-center rounded border",
                      selected
                        ? "border-kavrin-purple-bright bg-kavrin-purple-bright"
                        : "border-white/20",
                    )}
                  >
                    {selected && <Check className="h-3 w-3 text-white" />}
                  </span>
                  <span className="min-w-0 flex-1 truncate">{item.name}</span>
                  {count > 0 && (
                    <span className="shrink-0 text-xs text-kavrin-text-dark tabular-nums">
                      {count}
                    </span>
                  )}
                </button>
              </li>
            );
          })
        )}
      </ul>
    </section>
  );
}
