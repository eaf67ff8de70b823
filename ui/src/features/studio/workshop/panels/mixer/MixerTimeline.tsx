import {
  memo,
  useCallback,
  useEffect,
  useRef,
  type DragEvent,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { GripVertical, Trash2, Volume2, VolumeX, X } from "lucide-react";
import {
  HEADER_WIDTH,
  STEM_ROW_HEIGHT,
  TRACK_HEIGHT,
  type MixerAction,
  type MixerClip,
  type MixerState,
  type MixerTake,
  type MixerTrack,
  type TrimEdge,
} from "../../audio/mixerModel.ts";
import { clockId } from "../../audio/clockIds.ts";
import { MiniWaveform } from "./MiniWaveform.tsx";
import { followScrollLeft } from "./mixerPlayback.ts";

export interface ReferenceStem {
  id: "original";
  type: "original";
  url: string;
  label: string;
}

interface Props {
  state: MixerState;
  dispatch: (a: MixerAction) => void;
  stems: ReferenceStem[];
  onRemoveTrack: (trackId: string) => void;
}

// Moves and the release are followed on the window the press happened in: a popped-out
// mixer lives in a window of its own, whose events never reach the main one.
export function dragWindowOf(target: EventTarget | null): Window {
  const doc = (target as Node | null)?.ownerDocument;
  return doc?.defaultView ?? window;
}

function useWindowDrag() {
  const stopRef = useRef<(() => void) | null>(null);
  useEffect(() => () => stopRef.current?.(), []);
  return useCallback((from: EventTarget | null, onMove: (e: MouseEvent) => void) => {
    stopRef.current?.();
    const view = dragWindowOf(from);
    const up = () => stop();
    const stop = () => {
      view.removeEventListener("mousemove", onMove);
      view.removeEventListener("mouseup", up);
      stopRef.current = null;
    };
    view.addEventListener("mousemove", onMove);
    view.addEventListener("mouseup", up);
    stopRef.current = stop;
  }, []);
}

const MuteButton = ({ muted, onClick }: { muted: boolean; onClick: () => void }) => (
  <button
    type="button"
    title={muted ? "Sesi Aç" : "Sustur"}
    aria-label={muted ? "Sesi Aç" : "Sustur"}
    onClick={(e) => {
      e.stopPropagation();
      onClick();
    }}
    className="text-zinc-400 hover:text-white"
  >
    {muted ? <VolumeX size={12} /> : <Volume2 size={12} />}
  </button>
);

const ReferenceStemTrack = memo(function ReferenceStemTrack(props: {
  stem: ReferenceStem;
  zoom: number;
  totalDuration: number;
  referenceDuration: number;
  currentTime: number;
  muted: boolean;
  dispatch: (a: MixerAction) => void;
}) {
  const { stem, zoom, dispatch } = props;
  const span = props.referenceDuration > 0 ? props.referenceDuration : props.totalDuration;
  const width = span * zoom;
  const progress = span > 0 ? (props.currentTime / span) * 100 : 0;
  return (
    <div className="flex border-b border-white/5" style={{ height: STEM_ROW_HEIGHT }}>
      <div
        className="sticky left-0 z-10 flex shrink-0 items-center gap-1 bg-zinc-900 px-2 text-[10px]"
        style={{ width: HEADER_WIDTH }}
      >
        <span className="h-2 w-2 rounded-full bg-zinc-500" />
        <span className="flex-1 truncate">{stem.label || "Referans"}</span>
        <MuteButton
          muted={props.muted}
          onClick={() => dispatch({ type: "toggleReferenceMute", key: "original" })}
        />
      </div>
      <div className="relative" style={{ width }}>
        <div
          className="absolute inset-y-1 left-0 overflow-hidden rounded bg-zinc-800/50"
          style={{ width }}
        >
          <MiniWaveform
            url={stem.url}
            width={Math.max(1, Math.round(width))}
            height={STEM_ROW_HEIGHT - 8}
            color="#3f3f46"
            showProgress
            progress={progress}
            onWaveformLoaded={(d) => dispatch({ type: "setReferenceDuration", duration: d })}
          />
        </div>
      </div>
    </div>
  );
});

function ClipView(props: {
  clip: MixerClip;
  track: MixerTrack;
  state: MixerState;
  dispatch: (a: MixerAction) => void;
  startTrim: (e: ReactMouseEvent, clip: MixerClip, edge: TrimEdge) => void;
  timeAt: (clientX: number) => number;
}) {
  const { clip, track, state, dispatch } = props;
  const z = state.zoom;
  const cursor = state.activeTool === "cursor";
  const source = clip.sourceDuration || clip.duration;
  const firstLoad = useRef(true);
  return (
    <div
      data-clip-id={clip.id}
      draggable={cursor}
      onDragStart={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        dispatch({ type: "dragStart", clipId: clip.id, offsetPx: e.clientX - r.left });
        e.dataTransfer.setData("clipId", clip.id);
        e.dataTransfer.effectAllowed = "move";
      }}
      onDragEnd={() => dispatch({ type: "dragEnd" })}
      onClick={(e) => {
        e.stopPropagation();
        if (state.activeTool === "cut")
          dispatch({ type: "split", clipId: clip.id, time: props.timeAt(e.clientX) });
      }}
      className={`group absolute rounded ${state.draggedClipId === clip.id ? "opacity-50 outline outline-white" : ""}`}
      style={{
        left: clip.startTime * z,
        width: clip.duration * z,
        top: 8,
        bottom: 8,
        background: `${track.color}20`,
        borderLeft: `3px solid ${track.color}`,
        cursor: cursor ? "move" : "crosshair",
      }}
    >
      {/* Only the waveform is clipped by the box: the trim handles reach beyond its edges. */}
      <div className="pointer-events-none absolute inset-0 overflow-hidden rounded">
        <div className="absolute inset-y-0" style={{ left: -clip.offset * z }}>
          <MiniWaveform
            url={clip.take.url}
            width={Math.max(1, Math.round(source * z))}
            height={TRACK_HEIGHT - 16}
            color={track.color}
            onWaveformLoaded={(d) => {
              if (!firstLoad.current) return;
              firstLoad.current = false;
              dispatch({ type: "clipAudioLoaded", clipId: clip.id, duration: d });
            }}
          />
        </div>
      </div>
      <div className="pointer-events-none absolute left-1 right-4 top-0.5 flex items-center gap-0.5 overflow-hidden whitespace-nowrap text-[9px] text-white">
        <GripVertical size={9} /> {clip.take.lineName}
      </div>
      <button
        type="button"
        aria-label="Klibi Sil"
        onClick={(e) => {
          e.stopPropagation();
          dispatch({ type: "removeClip", clipId: clip.id });
        }}
        className="absolute right-2 top-0.5 hidden text-white group-hover:block"
      >
        <X size={10} />
      </button>
      {cursor && (
        <>
          <div
            data-trim="left"
            onMouseDown={(e) => props.startTrim(e, clip, "left")}
            className="absolute inset-y-0 cursor-ew-resize"
            style={{ left: -8, width: 16 }}
          />
          <div
            data-trim="right"
            onMouseDown={(e) => props.startTrim(e, clip, "right")}
            className="absolute inset-y-0 cursor-ew-resize"
            style={{ right: -8, width: 16 }}
          />
        </>
      )}
    </div>
  );
}

export const MixerTimeline = memo(function MixerTimeline({
  state,
  dispatch,
  stems,
  onRemoveTrack,
}: Props) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const windowDrag = useWindowDrag();
  const z = state.zoom;
  const contentWidth = state.totalDuration * z + HEADER_WIDTH;

  const xAt = useCallback((clientX: number) => {
    const el = scrollRef.current;
    if (!el) return 0;
    return clientX - el.getBoundingClientRect().left + el.scrollLeft - HEADER_WIDTH;
  }, []);
  const timeAt = useCallback((clientX: number) => xAt(clientX) / z, [xAt, z]);

  // The view follows the playhead while the mixer plays.
  useEffect(() => {
    const el = scrollRef.current;
    if (!state.isPlaying || !el) return;
    const next = followScrollLeft(
      el.scrollLeft,
      el.clientWidth,
      el.scrollWidth,
      HEADER_WIDTH + state.currentTime * z,
      HEADER_WIDTH,
    );
    if (next !== null) el.scrollLeft = next;
  }, [state.isPlaying, state.currentTime, z]);

  const startTrim = (e: ReactMouseEvent, clip: MixerClip, edge: TrimEdge) => {
    e.stopPropagation();
    e.preventDefault();
    const x0 = e.clientX;
    const from = { startTime: clip.startTime, duration: clip.duration, offset: clip.offset };
    windowDrag(e.currentTarget, (m) =>
      dispatch({ type: "trim", clipId: clip.id, edge, from, deltaSeconds: (m.clientX - x0) / z }),
    );
  };

  const onDrop = (e: DragEvent, trackId: string) => {
    e.preventDefault();
    const clipId = e.dataTransfer.getData("clipId");
    const takeText = e.dataTransfer.getData("take");
    if (clipId) {
      dispatch({ type: "dropClip", clipId, trackId, x: xAt(e.clientX) });
    } else if (takeText) {
      try {
        const take = JSON.parse(takeText) as MixerTake;
        dispatch({
          type: "dropTake",
          take,
          trackId,
          time: timeAt(e.clientX),
          id: clockId("clip-"),
        });
      } catch (err) {
        console.error("Bırakılan kayıt okunamadı:", err);
        dispatch({ type: "setDropTarget", trackId: null });
      }
    } else {
      dispatch({ type: "setDropTarget", trackId: null });
    }
  };

  const seconds = Math.ceil(state.totalDuration);
  return (
    <div
      ref={scrollRef}
      className="relative min-h-[140px] flex-1 overflow-auto bg-zinc-950 text-zinc-300"
      data-testid="mixer-timeline"
      onClick={(e) => {
        if (state.activeTool === "cut") return;
        const x = xAt(e.clientX);
        if (x >= 0) dispatch({ type: "setCurrentTime", time: Math.max(0, x / z) });
      }}
    >
      <div className="relative" style={{ width: contentWidth }}>
        <div className="sticky top-0 z-20 flex h-8 border-b border-white/10 bg-zinc-900">
          <div
            className="sticky left-0 z-10 shrink-0 bg-zinc-900"
            style={{ width: HEADER_WIDTH }}
          />
          <div className="relative flex-1">
            {Array.from({ length: seconds + 1 }, (_, n) => (
              <span
                key={n}
                className="absolute top-0 h-full border-l border-white/10 pl-0.5 text-[9px] text-zinc-500"
                style={{ left: n * z }}
              >
                {n}s
              </span>
            ))}
          </div>
        </div>
        {stems.map((stem) => (
          <ReferenceStemTrack
            key={stem.id}
            stem={stem}
            zoom={z}
            totalDuration={state.totalDuration}
            referenceDuration={state.referenceDuration}
            currentTime={state.currentTime}
            muted={state.referenceMutes.original}
            dispatch={dispatch}
          />
        ))}
        {state.tracks.map((track) => {
          const clips = state.clips.filter((c) => c.trackId === track.id);
          const selected = state.selectedTrackId === track.id;
          return (
            <div
              key={track.id}
              className="flex border-b border-white/5"
              style={{ height: TRACK_HEIGHT }}
              data-track-id={track.id}
            >
              <div
                onClick={(e) => {
                  e.stopPropagation();
                  dispatch({ type: "selectTrack", trackId: track.id });
                }}
                className={`sticky left-0 z-10 flex shrink-0 cursor-pointer items-center gap-1 px-2 text-[10px] ${
                  selected ? "bg-zinc-800" : "bg-zinc-900"
                } ${track.isMuted ? "opacity-50" : ""}`}
                style={{ width: HEADER_WIDTH }}
              >
                <span
                  className="h-2 w-2 rounded-full"
                  style={{ background: track.color, boxShadow: `0 0 6px ${track.color}` }}
                />
                <span className="flex-1 font-bold">{track.label}</span>
                <button
                  type="button"
                  title="Kanalı Sil"
                  aria-label="Kanalı Sil"
                  onClick={(e) => {
                    e.stopPropagation();
                    onRemoveTrack(track.id);
                  }}
                  className="text-zinc-500 hover:text-red-400"
                >
                  <Trash2 size={11} />
                </button>
                <MuteButton
                  muted={track.isMuted}
                  onClick={() => dispatch({ type: "toggleTrackMute", trackId: track.id })}
                />
              </div>
              <div
                className={`relative flex-1 ${state.dropTargetTrackId === track.id ? "bg-purple-500/10" : ""}`}
                onDragOver={(e) => {
                  e.preventDefault();
                  if (state.dropTargetTrackId !== track.id)
                    dispatch({ type: "setDropTarget", trackId: track.id });
                }}
                onDragLeave={() => dispatch({ type: "setDropTarget", trackId: null })}
                onDrop={(e) => onDrop(e, track.id)}
              >
                {Array.from({ length: seconds + 1 }, (_, n) => (
                  <span
                    key={n}
                    className="pointer-events-none absolute inset-y-0 border-l border-white/[0.03]"
                    style={{ left: n * z }}
                  />
                ))}
                {clips.length === 0 && (
                  <span className="pointer-events-none absolute left-2 top-1/2 -translate-y-1/2 text-[9px] text-zinc-600">
                    KAYITLARI BURAYA SÜRÜKLEYİN
                  </span>
                )}
                {clips.map((clip) => (
                  <ClipView
                    key={clip.id}
                    clip={clip}
                    track={track}
                    state={state}
                    dispatch={dispatch}
                    startTrim={startTrim}
                    timeAt={timeAt}
                  />
                ))}
              </div>
            </div>
          );
        })}
        <button
          type="button"
          onClick={(e) => {
            e.stopPropagation();
            dispatch({ type: "addTrack", id: clockId("track-") });
          }}
          className="sticky left-0 flex h-10 items-center gap-2 px-2 text-[10px] text-zinc-500 hover:text-white"
        >
          <span className="font-bold">KANAL EKLE</span>
          <span>YENİ KANAL OLUŞTURMAK İÇİN TIKLAYIN</span>
        </button>
        <div
          className="absolute top-0 bottom-0 z-30 cursor-ew-resize"
          style={{ left: HEADER_WIDTH + state.currentTime * z - 8, width: 16 }}
          data-testid="playhead"
          onClick={(e) => e.stopPropagation()}
          onMouseDown={(e) => {
            e.preventDefault();
            e.stopPropagation();
            windowDrag(e.currentTarget, (m) =>
              dispatch({ type: "setCurrentTime", time: Math.max(0, timeAt(m.clientX)) }),
            );
          }}
        >
          <div className="absolute inset-y-0 left-1/2 w-px -translate-x-1/2 bg-red-500" />
          <div className="absolute left-1/2 top-1 h-2.5 w-2.5 -translate-x-1/2 rotate-45 bg-red-500" />
        </div>
      </div>
    </div>
  );
});
