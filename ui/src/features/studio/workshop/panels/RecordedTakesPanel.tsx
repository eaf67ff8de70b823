import { formatDistanceToNow } from "date-fns";
import { tr } from "date-fns/locale";
import type { MixingLine, MixingLineGroup } from "./types.ts";
import { AudioClipEditor } from "../audio/AudioClipEditor.tsx";
import { takeRows } from "./takes.ts";

const relative = (text: string | null | undefined) => {
  const t = text ? Date.parse(text) : NaN;
  return Number.isNaN(t) ? "" : formatDistanceToNow(t, { addSuffix: true, locale: tr });
};

export function RecordedTakesPanel({
  selectedLine,
  selectedGroup,
}: {
  selectedLine: MixingLine | null;
  selectedGroup: MixingLineGroup | null;
}) {
  if (!selectedLine) {
    return (
      <div className="flex h-full items-center justify-center text-sm text-zinc-500">
        Lütfen bir replik seçin.
      </div>
    );
  }
  const rows = takeRows(selectedLine);
  return (
    <div className="flex h-full flex-col gap-2 overflow-hidden p-2 text-zinc-200">
      <div className="flex items-center gap-2 text-xs font-bold">
        <span>KAYITLAR {rows.length}</span>
        {selectedGroup?.type === "SEQUENCE" && (
          <span className="rounded bg-purple-600/30 px-1.5 text-[10px] text-purple-200">
            Sekans Modu
          </span>
        )}
      </div>
      {rows.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-1 text-zinc-500">
          <span className="text-2xl">🎤</span>
          <span className="text-xs">Henüz kayıt yapılmamış.</span>
        </div>
      ) : (
        <div className="grid min-h-0 flex-1 auto-rows-min grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-2 overflow-y-auto">
          {rows.map((row) => (
            <div
              key={row.recording.id}
              data-take-number={row.number}
              className="group rounded-md border border-white/5 bg-zinc-900 p-2 text-[11px]"
            >
              <div className="flex items-center justify-between">
                <span className="font-bold text-purple-300">TAKE #{row.number}</span>
                <span className="text-zinc-500">{relative(row.recording.createdAt)}</span>
              </div>
              <div className="truncate text-zinc-300">"{row.lineName}..."</div>
              <div className="flex justify-between text-zinc-500">
                <span>{row.recording.uploadedBy?.username}</span>
                <span>{row.characterName}</span>
              </div>
              <div className="pointer-events-none mt-1 opacity-60 transition-opacity group-hover:opacity-100">
                <AudioClipEditor url={row.recording.url} height={80} />
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
