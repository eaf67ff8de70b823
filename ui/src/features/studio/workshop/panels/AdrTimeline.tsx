// The line timeline under the reference video: the video's sound as a wavesurfer waveform
// with one region per line, kept in step with the video through the panel's state.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import WaveSurfer from "wavesurfer.js";
import RegionsPlugin from "wavesurfer.js/dist/plugins/regions.esm.js";
import { Loader2, Mic, Pause, Play, Volume2, VolumeX } from "lucide-react";
import type { MixingLine } from "./types.ts";
import { AutoGrowTextarea } from "./AutoGrowTextarea.tsx";
import {
  isVideoAssetLine,
  regionLabel,
  regionLook,
  regionsForLines,
  startOf,
  wheelZoom,
} from "./adrTimeline.ts";
import { isAbortError } from "../audio/loadAudio.ts";
import { loadTimelineMedia, releaseWhenSettled } from "./timelineMedia.ts";

export interface AdrTimelineProps {
  url: string;
  lines: MixingLine[];
  currentLineId: number | null;
  onLineSelect: (lineId: number) => void;
  externalTime: number;
  externalPlaying: boolean;
  onTogglePlay: () => void;
  onSeek: (seconds: number) => void;
}

type Regions = ReturnType<typeof RegionsPlugin.create>;
type Region = ReturnType<Regions["addRegion"]>;

const IGNORE_MS = 1000;

export const AdrTimeline = memo(function AdrTimeline(props: AdrTimelineProps) {
  const { url, lines, currentLineId, onLineSelect, externalTime, externalPlaying } = props;
  const boxRef = useRef<HTMLDivElement | null>(null);
  const wsRef = useRef<WaveSurfer | null>(null);
  const regionsRef = useRef<Regions | null>(null);
  const regionMap = useRef(new Map<string, Region>());
  const ignoreUntil = useRef(0);
  const [zoom, setZoom] = useState(50);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  const [volume, setVolume] = useState(1);
  const [muted, setMuted] = useState(false);
  const [hoveredId, setHoveredId] = useState<number | null>(null);
  const [ready, setReady] = useState(false);
  const [failed, setFailed] = useState(false);
  const cb = useRef(props);
  cb.current = props;

  const byId = useMemo(() => new Map(lines.map((l) => [l.id, l])), [lines]);
  const currentLine = currentLineId !== null ? (byId.get(currentLineId) ?? null) : null;
  const byIdRef = useRef(byId);
  byIdRef.current = byId;
  const currentRef = useRef(currentLine);
  currentRef.current = currentLine;

  // A new waveform only for a new URL; zooming asks the existing one to zoom.
  useEffect(() => {
    setReady(false);
    setFailed(false);
    let ws: WaveSurfer | null = null;
    // The waveform's sound element is ours, so that it is let go only once it has settled
    // (wavesurfer leaves a given element alone when it is destroyed).
    const media = document.createElement("audio");
    const loading = new AbortController();
    const timer = setTimeout(() => {
      const box = boxRef.current;
      if (!box) return;
      const regions = RegionsPlugin.create();
      ws = WaveSurfer.create({
        container: box,
        waveColor: "rgba(255, 255, 255, 0.15)",
        progressColor: "rgba(168, 85, 247, 0.8)",
        cursorColor: "#ffffff",
        barWidth: 2,
        barGap: 2,
        barRadius: 2,
        height: 100,
        normalize: true,
        minPxPerSec: zoomRef.current,
        media,
        plugins: [regions],
      });
      wsRef.current = ws;
      regionsRef.current = regions;
      ws.on("ready", () => {
        ws?.zoom(zoomRef.current);
        setReady(true);
      });
      ws.on("interaction", (t: number) => {
        if (isVideoAssetLine(currentRef.current)) return;
        ignoreUntil.current = Date.now() + IGNORE_MS;
        cb.current.onSeek(t);
      });
      regions.on("region-clicked", (region: Region, e: MouseEvent) => {
        e.stopPropagation();
        const line = byIdRef.current.get(Number(region.id.slice("line-".length)));
        if (!line) return;
        cb.current.onLineSelect(line.id);
        ignoreUntil.current = Date.now() + IGNORE_MS;
        ws?.setTime(region.start);
        if (!isVideoAssetLine(line)) cb.current.onSeek(region.start);
      });
      const own = ws;
      loadTimelineMedia(url, loading.signal)
        .then((media) => {
          if (loading.signal.aborted) return;
          return own.loadBlob(media.blob, media.channelData, media.duration);
        })
        .catch((e: unknown) => {
          if (isAbortError(e) || loading.signal.aborted) return;
          console.error("Dalga formu yüklenemedi:", e);
          setFailed(true);
        });
    }, 10);
    return () => {
      clearTimeout(timer);
      loading.abort();
      regionMap.current.clear();
      regionsRef.current = null;
      wsRef.current = null;
      ws?.destroy();
      releaseWhenSettled(media);
    };
  }, [url]);

  useEffect(() => {
    if (ready) wsRef.current?.zoom(zoom);
  }, [zoom, ready]);

  useEffect(() => {
    const ws = wsRef.current;
    if (!ws) return;
    ws.setVolume(muted ? 0 : volume);
  }, [volume, muted, ready]);

  // Regions, redrawn when the waveform is ready or the lines change.
  useEffect(() => {
    const regions = regionsRef.current;
    if (!ready || !regions) return;
    try {
      regions.clearRegions();
      regionMap.current.clear();
      for (const r of regionsForLines(lines)) {
        const line = byId.get(r.lineId)!;
        const wrapper = document.createElement("div");
        wrapper.className = "adr-region-label-wrapper";
        const label = document.createElement("span");
        label.textContent = regionLabel(line, r.start);
        label.style.cssText =
          "background:rgba(0,0,0,0.75);color:#fff;font:bold 10px monospace;padding:1px 4px;border-radius:3px;white-space:nowrap";
        wrapper.appendChild(label);
        const region = regions.addRegion({
          id: r.id,
          start: r.start,
          end: r.end,
          color: "transparent",
          drag: false,
          resize: false,
          content: wrapper,
        });
        region.on("over", () => setHoveredId(r.lineId));
        region.on("leave", () => setHoveredId(null));
        regionMap.current.set(r.id, region);
      }
    } catch (e) {
      console.warn("Bölgeler çizilirken hata:", e);
    }
  }, [ready, lines, byId]);

  // Looks change in place.
  useEffect(() => {
    try {
      for (const [id, region] of regionMap.current) {
        const el = region.element;
        if (!el) continue;
        const look = regionLook(Number(id.slice(5)), currentLineId, hoveredId);
        el.style.backgroundColor = look.background;
        el.style.borderLeft = look.border;
        el.style.borderRight = look.border;
        el.style.zIndex = String(look.zIndex);
      }
    } catch (e) {
      console.warn("Renkler atanırken hata:", e);
    }
  }, [currentLineId, hoveredId, ready, lines]);

  // Following the video.
  useEffect(() => {
    const ws = wsRef.current;
    if (!ready || !ws || !currentLine || isVideoAssetLine(currentLine)) return;
    if (externalPlaying && !ws.isPlaying()) void ws.play();
    if (!externalPlaying && ws.isPlaying()) ws.pause();
  }, [externalPlaying, ready, currentLine]);
  useEffect(() => {
    const ws = wsRef.current;
    if (!ready || !ws || Date.now() < ignoreUntil.current) return;
    if (Math.abs(ws.getCurrentTime() - externalTime) > 0.15) ws.setTime(Math.max(0, externalTime));
  }, [externalTime, ready]);

  const onWheel = useCallback(
    (e: WheelEvent) => {
      if (!ready) return;
      e.preventDefault();
      const ws = wsRef.current;
      if (e.ctrlKey) {
        setZoom((z) => wheelZoom(z, e.deltaY));
      } else if (ws) {
        ws.setScroll(ws.getScroll() + (e.deltaX !== 0 ? e.deltaX : e.deltaY));
      }
    },
    [ready],
  );
  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    box.addEventListener("wheel", onWheel, { passive: false });
    return () => box.removeEventListener("wheel", onWheel);
  }, [onWheel]);

  const hovered = hoveredId !== null ? (byId.get(hoveredId) ?? null) : null;
  const headerLine = hovered ?? currentLine;
  const navLines = lines.filter((l) => l.parentNode && !isVideoAssetLine(l));
  const highlighted = currentLine ?? lines[0] ?? null;

  const jump = (line: MixingLine) => {
    const start = startOf(line);
    onLineSelect(line.id);
    if (start === null) return;
    ignoreUntil.current = Date.now() + IGNORE_MS;
    wsRef.current?.setTime(start);
    cb.current.onSeek(start);
  };

  return (
    <div
      data-testid="adr-timeline"
      data-state={failed ? "failed" : ready ? "ready" : "loading"}
      className="flex h-full flex-col gap-2 overflow-hidden bg-zinc-950 p-2 text-zinc-200"
    >
      <div className="flex flex-col items-center gap-1">
        {headerLine ? (
          <>
            <span className="flex items-center gap-1 rounded-full bg-purple-500/20 px-2 py-0.5 text-[10px] font-bold text-purple-200">
              <Mic size={10} className="animate-pulse" />
              {headerLine.character?.name || "Bilinmeyen"}
            </span>
            <AutoGrowTextarea
              value={headerLine.translatedText ?? ""}
              placeholder="Metin girin..."
              className="w-full bg-transparent text-center text-base font-semibold text-white outline-none"
            />
          </>
        ) : (
          <span className="text-xs text-zinc-500">Bölge Seçin</span>
        )}
      </div>
      {!failed && (
        <>
          {lines.length > 1 && (
            <div className="flex items-center gap-1 overflow-x-auto text-[10px]">
              <span className="text-zinc-500">Navigasyon:</span>
              {navLines.map((l) => (
                <button
                  key={l.id}
                  type="button"
                  onClick={() => jump(l)}
                  className={`flex shrink-0 items-center gap-1 rounded px-1.5 py-0.5 ${
                    highlighted?.id === l.id ? "bg-purple-600 text-white" : "bg-zinc-800"
                  }`}
                >
                  <span className="h-1.5 w-1.5 rounded-full bg-current" />
                  {l.character?.name || "Metin"} - {(startOf(l) ?? 0).toFixed(1)}s
                </button>
              ))}
            </div>
          )}
          <div className="relative min-h-[100px]">
            <div ref={boxRef} data-testid="adr-waveform" className="w-full" />
            {!ready && (
              <div className="absolute inset-0 flex items-center justify-center bg-zinc-950/80">
                <Loader2 size={16} className="animate-spin text-zinc-400" />
              </div>
            )}
          </div>
          <div className="flex items-center gap-2">
            <button
              type="button"
              aria-label={externalPlaying ? "Duraklat" : "Oynat"}
              onClick={() => cb.current.onTogglePlay()}
              className="flex h-7 w-7 items-center justify-center rounded-full bg-purple-600 text-white"
            >
              {externalPlaying ? <Pause size={12} /> : <Play size={12} />}
            </button>
            <button
              type="button"
              aria-label={muted ? "Sesi Aç" : "Sustur"}
              onClick={() => setMuted((m) => !m)}
            >
              {muted ? <VolumeX size={14} /> : <Volume2 size={14} />}
            </button>
            <input
              type="range"
              aria-label="Ses düzeyi"
              min={0}
              max={1}
              step={0.01}
              value={muted ? 0 : volume}
              onChange={(e) => {
                const v = Number(e.target.value);
                setVolume(v);
                if (v > 0) setMuted(false);
              }}
              className="w-20"
            />
            <input
              type="range"
              aria-label="Yakınlaştırma"
              min={10}
              max={200}
              value={zoom}
              onChange={(e) => setZoom(Number(e.target.value))}
              className="ml-auto hidden w-28 md:block"
            />
          </div>
        </>
      )}
    </div>
  );
});
