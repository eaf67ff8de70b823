import { useState } from "react";
import { Plus, X } from "lucide-react";
import {
  MAX_EFFECTS,
  type EffectType,
  type MixerAction,
  type MixerTrack,
} from "../../audio/mixerModel.ts";
import { clockId } from "../../audio/clockIds.ts";

const CHOICES: Array<[string, EffectType]> = [
  ["Reverb", "reverb"],
  ["Delay", "delay"],
  ["Parametric EQ", "eq"],
  ["Compressor", "compressor"],
];

export function ChannelEffectsRack({
  track,
  dispatch,
}: {
  track: MixerTrack | null;
  dispatch: (a: MixerAction) => void;
}) {
  const [menuSlot, setMenuSlot] = useState<number | null>(null);
  if (!track) {
    return <div className="p-2 text-xs text-zinc-500">Lütfen bir kanal seçin.</div>;
  }
  return (
    <div
      className="flex shrink-0 flex-col gap-1 p-2 text-[11px] text-zinc-300"
      data-testid="effects-rack"
    >
      <div className="font-bold text-zinc-400">KANAL AYARLARI - {track.label}</div>
      <div className="grid grid-cols-4 gap-1">
        {Array.from({ length: MAX_EFFECTS }, (_, i) => {
          const fx = track.effects[i];
          if (fx) {
            return (
              <div
                key={fx.id}
                className="group relative flex items-center gap-1 rounded bg-zinc-800 px-1.5 py-1"
              >
                <span className="text-zinc-600">{i + 1}</span>
                <button
                  type="button"
                  title={fx.isEnabled ? "Devre Dışı Bırak" : "Etkinleştir"}
                  aria-label={fx.isEnabled ? "Devre Dışı Bırak" : "Etkinleştir"}
                  onClick={() =>
                    dispatch({ type: "toggleEffect", trackId: track.id, effectId: fx.id })
                  }
                  className={`h-2 w-2 rounded-full ${fx.isEnabled ? "bg-emerald-400" : "bg-zinc-600"}`}
                />
                <span className={fx.isEnabled ? "" : "line-through opacity-50"}>{fx.label}</span>
                <button
                  type="button"
                  title="Kaldır"
                  aria-label="Kaldır"
                  onClick={() =>
                    dispatch({ type: "removeEffect", trackId: track.id, effectId: fx.id })
                  }
                  className="ml-auto hidden group-hover:block"
                >
                  <X size={10} />
                </button>
              </div>
            );
          }
          return (
            <div key={`empty-${i}`} className="relative">
              <button
                type="button"
                onClick={() => setMenuSlot((s) => (s === i ? null : i))}
                className="flex w-full items-center gap-1 rounded border border-dashed border-white/10 px-1.5 py-1 text-zinc-500"
              >
                <span>{i + 1}</span> <Plus size={10} /> EFEKT EKLE
              </button>
              {menuSlot === i && (
                <div className="absolute left-0 top-full z-20 mt-1 flex w-36 flex-col rounded bg-zinc-800 shadow-lg">
                  {CHOICES.map(([label, type]) => (
                    <button
                      key={type}
                      type="button"
                      onClick={() => {
                        dispatch({
                          type: "addEffect",
                          trackId: track.id,
                          effectType: type,
                          id: clockId("fx-"),
                        });
                        setMenuSlot(null);
                      }}
                      className="px-2 py-1 text-left hover:bg-zinc-700"
                    >
                      {label}
                    </button>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
