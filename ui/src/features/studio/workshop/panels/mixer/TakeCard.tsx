import { useEffect, useRef, useState } from "react";
import toast from "react-hot-toast";
import { Download, GripVertical, Pause, Play, RotateCcw } from "lucide-react";
import { formatClock, type MixerTake } from "../../audio/mixerModel.ts";
import { fetchAudioResponse } from "../../audio/loadAudio.ts";
import { downloadFile } from "../../audio/download.ts";

export interface TakeCardProps {
  take: MixerTake;
  onRetake: (take: MixerTake, note: string) => void;
  prompt?: (message: string) => string | null;
}

export function TakeCard({ take, onRetake, prompt = (m) => window.prompt(m) }: TakeCardProps) {
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const objectUrl = useRef<string | null>(null);
  const [playing, setPlaying] = useState(false);

  useEffect(
    () => () => {
      audioRef.current?.pause();
      if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
    },
    [],
  );

  const toggle = async () => {
    const audio = audioRef.current;
    if (!audio) return;
    if (playing) {
      audio.pause();
      setPlaying(false);
      return;
    }
    try {
      let src = take.url;
      if (take.url.includes("/api/") && !take.url.startsWith("blob:")) {
        if (!objectUrl.current) {
          const res = await fetchAudioResponse(take.url, undefined);
          if (res.ok) objectUrl.current = URL.createObjectURL(await res.blob());
        }
        if (objectUrl.current) src = objectUrl.current;
      }
      if (audio.src !== src) audio.src = src;
      await audio.play();
      setPlaying(true);
    } catch (e) {
      console.error("Playback error:", e);
      setPlaying(false);
    }
  };

  const retake = () => {
    const note = prompt("Retake notu/sebebi giriniz:");
    if (note === null) return;
    if (note.trim() === "") {
      toast.error("Not boş bırakılamaz");
      return;
    }
    onRetake(take, note);
  };

  return (
    <div
      draggable
      onDragStart={(e) => {
        e.dataTransfer.effectAllowed = "copy";
        e.dataTransfer.setData("take", JSON.stringify(take));
      }}
      data-take-id={take.id}
      className="flex w-48 shrink-0 cursor-grab flex-col gap-1 rounded-md border border-white/10 bg-zinc-900 p-2 text-[11px] text-zinc-300"
    >
      <audio ref={audioRef} onEnded={() => setPlaying(false)} preload="none" />
      <div className="flex items-center gap-1">
        <GripVertical size={12} className="text-zinc-600" />
        <span className="flex-1 truncate font-bold">{take.characterName}</span>
        <span className="font-mono text-zinc-500">{formatClock(take.duration)}</span>
      </div>
      <div className="flex gap-1">
        <button
          type="button"
          title="İndir"
          aria-label="İndir"
          onClick={() =>
            downloadFile(take.url, `take_${take.id}.wav`).catch((e: unknown) => {
              console.error("Download error:", e);
              toast.error("Dosya indirilemedi.");
            })
          }
          className="rounded bg-zinc-800 p-1"
        >
          <Download size={12} />
        </button>
        <button
          type="button"
          aria-label={playing ? "Duraklat" : "Oynat"}
          onClick={() => void toggle()}
          className="rounded bg-zinc-800 p-1"
        >
          {playing ? <Pause size={12} /> : <Play size={12} />}
        </button>
        <button
          type="button"
          onClick={retake}
          className="flex items-center gap-1 rounded bg-zinc-800 px-1.5"
        >
          <RotateCcw size={12} /> Retake İste
        </button>
      </div>
      <div className="truncate text-zinc-500">"{take.lineName}..."</div>
    </div>
  );
}
