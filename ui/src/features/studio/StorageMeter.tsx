import type { TeamStorage } from "../../api/teams.ts";
import { barPercent, formatBytes } from "./studio.ts";

export function StorageMeter({ storage }: { storage: TeamStorage }) {
  const width = barPercent(storage.usedBytes, storage.totalBytes);
  return (
    <div
      data-testid="storage-meter"
      className="rounded-xl border border-white/5 bg-white/[0.03] p-3"
    >
      <div className="mb-2 text-xs font-bold text-white">Depolama</div>
      <div className="h-1.5 overflow-hidden rounded-full bg-white/10">
        <div
          data-testid="storage-fill"
          className="h-full rounded-full bg-kavrin-purple-bright"
          style={{ width: `${width}%` }}
        />
      </div>
      <div className="mt-2 flex justify-between text-[11px] text-kavrin-text-dark">
        <span data-testid="storage-used">{formatBytes(storage.usedBytes)}</span>
        <span data-testid="storage-total">{formatBytes(storage.totalBytes)}</span>
      </div>
    </div>
  );
}
