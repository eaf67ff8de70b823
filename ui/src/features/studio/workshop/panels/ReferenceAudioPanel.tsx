import type { MixingLine } from "./types.ts";
import { AudioClipEditor } from "../audio/AudioClipEditor.tsx";

export function ReferenceAudioPanel({ selectedLine }: { selectedLine: MixingLine | null }) {
  if (!selectedLine) {
    return (
      <div className="flex h-full items-center justify-center text-sm text-zinc-500">
        Lütfen bir replik seçin.
      </div>
    );
  }
  const revision = selectedLine.revisionReports?.[0];
  const asset = selectedLine.originalVoiceReferenceAsset;
  return (
    <div className="flex h-full flex-col gap-3 overflow-y-auto p-3 text-zinc-200">
      {revision && (
        <section className="rounded border border-red-500/30 bg-red-500/10 p-2">
          <h4 className="text-[10px] font-bold text-red-400">REVİZYON NOTU</h4>
          <p className="text-xs">{revision.description}</p>
        </section>
      )}
      <section>
        <h4 className="text-[10px] font-bold text-zinc-500">REPLİK METNİ</h4>
        <p className="text-sm">{selectedLine.translatedText}</p>
      </section>
      <section>
        <h4 className="mb-1 text-[10px] font-bold text-zinc-500">ORİJİNAL SES REFERANSI</h4>
        {asset?.path ? (
          <AudioClipEditor url={asset.path} filename={asset.name || "audio.wav"} height={160} />
        ) : (
          <p className="text-xs text-zinc-500">Orijinal ses bulunamadı.</p>
        )}
      </section>
    </div>
  );
}
