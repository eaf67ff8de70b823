// A slide's first three tags as chips, as the hero and the spotlight show them.
export function TagChips({ tags }: { tags: readonly string[] }) {
  return (
    <div className="flex flex-wrap gap-2">
      {tags.slice(0, 3).map((tag) => (
        <span
          key={tag}
          className="rounded-full border border-white/10 bg-white/5 px-3 py-1 text-[11px] font-semibold text-kavrin-text-light"
        >
          {tag}
        </span>
      ))}
    </div>
  );
}
