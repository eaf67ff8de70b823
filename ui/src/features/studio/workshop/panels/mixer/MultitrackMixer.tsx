// "Miksaj Masası": lays the selected group's takes out on channels and plays them from the
// playhead (no effects, no rendered mix); the arrangement is kept per project in local storage by "Kaydet" and restored on mount.
import { useEffect, useMemo, useReducer, useRef } from "react";
import toast from "react-hot-toast";
import {
  Layers,
  MousePointer2,
  Pause,
  Play,
  Save,
  Scissors,
  Upload,
  ZoomIn,
  ZoomOut,
} from "lucide-react";
import {
  arrangementKey,
  arrangementOf,
  canRemoveTrack,
  formatClock,
  initialMixerState,
  mixerReducer,
  parseArrangement,
  type MixerAction,
  type MixerState,
  type MixerTake,
} from "../../audio/mixerModel.ts";
import type { MixingLine, MixingLineGroup } from "../types.ts";
import { notConnected } from "../notConnected.ts";
import { convertFileSrc } from "../../../../../platform/index.ts";
import { ChannelEffectsRack } from "./ChannelEffectsRack.tsx";
import { MixerTimeline, type ReferenceStem } from "./MixerTimeline.tsx";
import { TakeCard } from "./TakeCard.tsx";
import { referenceStemUrl, takesForGroup } from "./mixerTakes.ts";
import { useMixerPlayback } from "./mixerPlayback.ts";

export interface MixerStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface MultitrackMixerProps {
  selectedGroup: MixingLineGroup | null;
  selectedLine: MixingLine | null;
  projectId?: number | string;
  storage?: MixerStorage;
}

export function MixerToolbar({
  state,
  dispatch,
  onSave,
}: {
  state: MixerState;
  dispatch: (a: MixerAction) => void;
  onSave: () => void;
}) {
  const tool = (active: boolean) =>
    `rounded p-1.5 ${active ? "bg-purple-600 text-white" : "bg-zinc-800 text-zinc-400"}`;
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-1 border-b border-white/10 bg-zinc-900 p-1.5 text-[11px] text-zinc-300">
      <button
        type="button"
        title="Seçim Aracı (Q)"
        aria-label="Seçim Aracı (Q)"
        aria-pressed={state.activeTool === "cursor"}
        className={tool(state.activeTool === "cursor")}
        onClick={() => dispatch({ type: "setTool", tool: "cursor" })}
      >
        <MousePointer2 size={12} />
      </button>
      <button
        type="button"
        title="Kesim Aracı (W)"
        aria-label="Kesim Aracı (W)"
        aria-pressed={state.activeTool === "cut"}
        className={tool(state.activeTool === "cut")}
        onClick={() => dispatch({ type: "setTool", tool: "cut" })}
      >
        <Scissors size={12} />
      </button>
      <button
        type="button"
        aria-label={state.isPlaying ? "Duraklat" : "Oynat"}
        className={`rounded p-1.5 ${state.isPlaying ? "bg-red-600 text-white" : "bg-zinc-800"}`}
        onClick={() => dispatch({ type: "togglePlay" })}
      >
        {state.isPlaying ? <Pause size={12} /> : <Play size={12} />}
      </button>
      <button
        type="button"
        aria-label="Uzaklaştır"
        className="rounded bg-zinc-800 p-1.5"
        onClick={() => dispatch({ type: "zoomOut" })}
      >
        <ZoomOut size={12} />
      </button>
      <span className="w-12 text-center font-mono" data-testid="mixer-zoom">
        {state.zoom}px/s
      </span>
      <button
        type="button"
        aria-label="Yakınlaştır"
        className="rounded bg-zinc-800 p-1.5"
        onClick={() => dispatch({ type: "zoomIn" })}
      >
        <ZoomIn size={12} />
      </button>
      <button
        type="button"
        title="Oynatma Hızı"
        className="rounded bg-zinc-800 px-1.5 py-1 font-mono"
        onClick={() => dispatch({ type: "cycleSpeed" })}
      >
        {state.playbackSpeed}x
      </button>
      <span className="ml-auto font-mono" data-testid="mixer-clock">
        {`${formatClock(state.currentTime)}/${formatClock(state.totalDuration)}`}
      </span>
      <button
        type="button"
        onClick={onSave}
        className="flex items-center gap-1 rounded bg-purple-600 px-2 py-1 font-bold text-white"
      >
        <Save size={12} /> Kaydet
      </button>
    </div>
  );
}

export function TakesBin({
  takes,
  onRetake,
}: {
  takes: MixerTake[];
  onRetake: (t: MixerTake, note: string) => void;
}) {
  const fileRef = useRef<HTMLInputElement | null>(null);
  return (
    <div className="flex shrink-0 flex-col gap-1 border-t border-white/10 bg-zinc-900 p-2 text-[11px] text-zinc-300">
      <div className="flex items-center gap-2">
        <span className="font-bold">KAYITLAR {takes.length}</span>
        <button
          type="button"
          title="Dışarıdan Ses Ekle"
          onClick={() => fileRef.current?.click()}
          className="ml-auto flex items-center gap-1 rounded bg-zinc-800 px-2 py-0.5"
        >
          <Upload size={11} /> DIŞARIDAN EKLE
        </button>
        <input
          ref={fileRef}
          type="file"
          accept="audio/*"
          className="hidden"
          onChange={(e) => {
            if (e.target.files && e.target.files.length > 0) notConnected("Dışarıdan ses ekleme");
            e.target.value = "";
          }}
        />
      </div>
      {takes.length === 0 ? (
        <div className="py-2 text-zinc-500">Henüz kayıt yapılmamış.</div>
      ) : (
        <div className="flex gap-2 overflow-x-auto pb-1">
          {takes.map((t) => (
            <TakeCard key={`${t.lineId}-${t.id}`} take={t} onRetake={onRetake} />
          ))}
        </div>
      )}
    </div>
  );
}

const localFilePrefix = () => {
  try {
    return convertFileSrc("");
  } catch {
    return undefined;
  }
};

const pageStorage: MixerStorage = {
  getItem: (k) => window.localStorage.getItem(k),
  setItem: (k, v) => window.localStorage.setItem(k, v),
};

export function MultitrackMixer({
  selectedGroup,
  selectedLine,
  projectId,
  storage = pageStorage,
}: MultitrackMixerProps) {
  const [state, dispatch] = useReducer(mixerReducer, undefined, initialMixerState);
  const takes = useMemo(() => takesForGroup(selectedGroup), [selectedGroup]);
  const stemUrl = referenceStemUrl(selectedLine);
  const stems = useMemo<ReferenceStem[]>(
    () => (stemUrl ? [{ id: "original", type: "original", url: stemUrl, label: "Orijinal" }] : []),
    [stemUrl],
  );

  useMixerPlayback(state, dispatch, stemUrl);

  useEffect(() => {
    dispatch({ type: "refreshTakes", takes });
  }, [takes, state.clips.length]);

  useEffect(() => {
    if (projectId === undefined) return;
    try {
      const saved = parseArrangement(storage.getItem(arrangementKey(projectId)));
      if (saved) dispatch({ type: "restore", arrangement: saved });
    } catch (e) {
      console.error("Miksaj düzeni okunamadı:", e);
    }
  }, [projectId, storage]);

  const save = () => {
    if (projectId === undefined) {
      toast.error("Proje bilinmediği için düzen kaydedilemedi.");
      return;
    }
    try {
      storage.setItem(
        arrangementKey(projectId),
        JSON.stringify(arrangementOf(state, localFilePrefix())),
      );
      toast.success("Kaydedildi!");
    } catch (e) {
      console.error("Miksaj düzeni kaydedilemedi:", e);
      toast.error("Düzen kaydedilemedi (depolama dolu ya da kapalı).");
    }
  };

  const removeTrack = (trackId: string) => {
    if (!canRemoveTrack(state)) {
      toast.error("En az bir kanal kalmalı");
      return;
    }
    dispatch({ type: "removeTrack", trackId });
  };

  if (!selectedGroup) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-zinc-500">
        <Layers size={28} />
        <span className="text-sm">Lütfen bir replik seçin</span>
      </div>
    );
  }
  const selectedTrack = state.tracks.find((t) => t.id === state.selectedTrackId) ?? null;
  return (
    <div
      className="flex h-full flex-col overflow-y-auto bg-zinc-950"
      data-testid="multitrack-mixer"
    >
      <MixerToolbar state={state} dispatch={dispatch} onSave={save} />
      <MixerTimeline state={state} dispatch={dispatch} stems={stems} onRemoveTrack={removeTrack} />
      <ChannelEffectsRack track={selectedTrack} dispatch={dispatch} />
      <TakesBin takes={takes} onRetake={() => notConnected("Retake isteği")} />
    </div>
  );
}
