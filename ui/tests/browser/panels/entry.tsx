// The workshop's panels alone, on the page's real audio engine. The test picks what is shown
// with the query ("?clip", "?youtube", "?mixer", "?video") and hands in the data beforehand.
import { StrictMode, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "react-hot-toast";
import "./page.css";
import { AudioClipEditor } from "../../../src/features/studio/workshop/audio/AudioClipEditor.tsx";
import {
  KavrinVideoPlayer,
  MultitrackMixer,
  RecordedTakesPanel,
  ReferenceAudioPanel,
  VideoReferencePanel,
} from "../../../src/features/studio/workshop/panels/index.ts";
import type { PlayerHandle } from "../../../src/features/studio/workshop/panels/playerTypes.ts";
import type {
  MixingLine,
  MixingLineGroup,
} from "../../../src/features/studio/workshop/panels/types.ts";

declare global {
  interface Window {
    __FIXTURE__: { clipUrl?: string; videoUrl?: string; line?: MixingLine };
    __events: Array<[string, unknown]>;
    __player: PlayerHandle | null;
  }
}

window.__events = [];
const record = (name: string, value?: unknown) => window.__events.push([name, value ?? null]);

function YouTube() {
  const ref = useRef<PlayerHandle | null>(null);
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState(false);
  return (
    <div style={{ width: 640, height: 360 }}>
      <KavrinVideoPlayer
        ref={(h) => {
          ref.current = h;
          window.__player = h;
        }}
        url={window.__FIXTURE__.videoUrl!}
        playing={playing}
        muted={muted}
        onReady={() => record("ready")}
        onPlay={() => record("play")}
        onPause={() => record("pause")}
        onEnded={() => record("ended")}
        onDuration={(d) => record("duration", d)}
        onProgress={(p) => record("progress", p)}
      />
      <button type="button" onClick={() => setPlaying((p) => !p)}>
        oynat-durdur
      </button>
      <button type="button" onClick={() => setMuted((m) => !m)}>
        sessiz
      </button>
    </div>
  );
}

const groupOf = (line: MixingLine): MixingLineGroup => ({
  id: `line-${line.id}`,
  type: "SINGLE",
  lines: [line],
  representativeLine: line,
  characterName: line.character?.name ?? "Bilinmeyen",
  status: "PENDING_MIX",
});

function App() {
  const q = window.location.search;
  const f = window.__FIXTURE__;
  if (q.startsWith("?clip"))
    return (
      <div style={{ width: 600, padding: 16 }}>
        <AudioClipEditor url={f.clipUrl!} filename="ton.wav" />
      </div>
    );
  if (q.startsWith("?youtube")) return <YouTube />;
  const line = f.line!;
  const group = groupOf(line);
  if (q.startsWith("?video"))
    return (
      <div style={{ width: 900, height: 700 }}>
        <VideoReferencePanel selectedLine={line} selectedGroup={group} />
      </div>
    );
  return (
    <div
      style={{
        display: "grid",
        gridTemplateColumns: "1fr 1fr",
        gridTemplateRows: "100vh",
        height: "100vh",
        overflow: "hidden",
      }}
    >
      <div style={{ display: "flex", flexDirection: "column", overflow: "auto" }}>
        <ReferenceAudioPanel selectedLine={line} />
        <RecordedTakesPanel selectedLine={line} selectedGroup={group} />
      </div>
      <div style={{ overflow: "hidden" }}>
        <MultitrackMixer selectedGroup={group} selectedLine={line} projectId={77} />
      </div>
    </div>
  );
}

if (window.location.search.startsWith("?bench")) {
  void import("./bench.tsx").then((m) => {
    (window as unknown as { __bench: typeof m.runBench }).__bench = m.runBench;
  });
} else
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
      <Toaster />
    </StrictMode>,
  );
