// The benchmark's workload: 5,000 lines, 2,000 reference assets and 10,000 recordings
// through the panels' derivations and the line list's first render, beside a bare list of
// the same rows (the anchor: what React alone needs for that many cards).
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MixingLineList } from "../../../src/features/studio/workshop/panels/index.ts";
import { searchGroups } from "../../../src/features/studio/workshop/panels/lineList.ts";
import { takeRows } from "../../../src/features/studio/workshop/panels/takes.ts";
import { regionsForLines } from "../../../src/features/studio/workshop/panels/adrTimeline.ts";
import { takesForGroup } from "../../../src/features/studio/workshop/panels/mixer/mixerTakes.ts";
import type {
  MixingLine,
  MixingLineGroup,
} from "../../../src/features/studio/workshop/panels/types.ts";

const LINES = 5000;
const ASSETS = 2000;
const RECORDINGS = 10000;

export function workload() {
  const characters = Array.from({ length: 40 }, (_, i) => ({
    id: i + 1,
    name: `Karakter ${i + 1}`,
  }));
  const lines: MixingLine[] = [];
  for (let i = 0; i < LINES; i++) {
    const asset = i % ASSETS;
    lines.push({
      id: i + 1,
      key: `Sahne_${Math.floor(i / 25)}_Line${i}`,
      recordingStatus: i % 3 === 0 ? "COMPLETED" : "PENDING_MIX",
      characterId: (i % 40) + 1,
      character: characters[i % 40],
      translatedText: `Replik ${i + 1}: Işıkları söndür, gölgeler yaklaşıyor.`,
      originalText: `Line ${i + 1}: Put out the lights, the shadows are coming.`,
      videoStartTime: (i % 25) * 2.5,
      videoEndTime: (i % 25) * 2.5 + 2,
      videoSourceId: i % 5 === 0 ? `video-asset-${i}` : `timecode-${Math.floor(i / 25)}`,
      parentNode: `sequence-${Math.floor(i / 25)}`,
      sequenceId: i < 3000 ? Math.floor(i / 25) : null,
      originalVoiceReferenceAssetId: asset,
      originalVoiceReferenceAsset: {
        name: `ref_${asset}.wav`,
        path: `References/ref_${asset}.wav`,
      },
      rawRecordings: [],
    });
  }
  for (let r = 0; r < RECORDINGS; r++) {
    const line = lines[r % LINES];
    line.rawRecordings!.push({
      id: 100000 + r,
      url: `Raw_Recordings/take_${r}.wav`,
      createdAt: new Date(Date.UTC(2025, 5, 1) + r * 60000).toISOString(),
      uploadedBy: { username: `kullanici${r % 12}` },
    });
  }
  const groups: MixingLineGroup[] = [];
  const bySequence = new Map<number, MixingLine[]>();
  for (const l of lines) {
    if (l.sequenceId != null) {
      const list = bySequence.get(l.sequenceId) ?? [];
      list.push(l);
      bySequence.set(l.sequenceId, list);
    }
  }
  const group = (id: string, type: MixingLineGroup["type"], ls: MixingLine[]): MixingLineGroup => ({
    id,
    type,
    lines: ls,
    representativeLine: ls[0],
    characterName: ls[0].character?.name ?? "Bilinmeyen",
    status: ls[0].recordingStatus,
  });
  for (const [id, ls] of bySequence) groups.push(group(`seq-${id}`, "SEQUENCE", ls));
  for (const l of lines)
    if (l.sequenceId == null) groups.push(group(`line-${l.id}`, "SINGLE", [l]));
  return { characters, lines, groups };
}

const time = (f: () => void) => {
  const t = performance.now();
  f();
  return performance.now() - t;
};

export async function runBench(rounds: number) {
  const { characters, groups, lines } = workload();
  const out: Array<Record<string, number>> = [];
  for (let round = 0; round < rounds; round++) {
    const derive = time(() => {
      searchGroups(groups, "gölge");
      searchGroups(groups, "4999");
      for (const l of lines) takeRows(l);
      for (const g of groups) {
        takesForGroup(g);
        regionsForLines(g.lines);
      }
    });
    const host = document.createElement("div");
    host.style.cssText = "width:350px;height:800px";
    document.body.appendChild(host);
    const root = createRoot(host);
    const render = time(() =>
      flushSync(() =>
        root.render(
          <MixingLineList
            groups={groups}
            selectedGroup={groups[0]}
            setSelectedGroup={() => {}}
            filterStatus="all"
            setFilterStatus={() => {}}
            characters={characters}
            activeCharacterId="all"
            setActiveCharacterId={() => {}}
            workspacePath={null}
          />,
        ),
      ),
    );
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    root.unmount();
    host.remove();

    const anchorHost = document.createElement("div");
    anchorHost.style.cssText = "width:350px;height:800px;overflow:auto";
    document.body.appendChild(anchorHost);
    const anchorRoot = createRoot(anchorHost);
    const anchor = time(() =>
      flushSync(() =>
        anchorRoot.render(
          <ul>
            {groups.map((g) => (
              <li key={g.id}>
                <b>{g.characterName}</b>
                {g.lines.map((l) => (
                  <p key={l.id}>{l.translatedText}</p>
                ))}
              </li>
            ))}
          </ul>,
        ),
      ),
    );
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    anchorRoot.unmount();
    anchorHost.remove();
    out.push({ derive, render, anchor, groups: groups.length });
  }
  return out;
}
