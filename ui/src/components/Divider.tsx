export function Divider({ label }: { label: string }) {
  return (
    <div className="flex items-center gap-4 text-[10px] font-bold tracking-[0.2em] text-white/30">
      <span className="h-px flex-1 bg-white/10" />
      {label}
      <span className="h-px flex-1 bg-white/10" />
    </div>
  );
}
