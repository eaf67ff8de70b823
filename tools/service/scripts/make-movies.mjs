// Makes the seed's trailer clips (seed/cdn/movies/) with FFmpeg: a coloured field with a
// moving square and the game's name, VP8 in WebM at two sizes, and a poster frame; and project
// 501's reference videos (seed/cdn/projects/501/Videos/): a running clock over a coloured
// field, so a screenshot shows whether the frames move. The outputs are committed; rerun only
// when the clips change: `node tools/service/scripts/make-movies.mjs [movies] [references]`
// (both when neither is named).
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const out = fileURLToPath(new URL("../seed/cdn/movies/", import.meta.url));
mkdirSync(out, { recursive: true });
const videos = fileURLToPath(new URL("../seed/cdn/projects/501/Videos/", import.meta.url));
mkdirSync(videos, { recursive: true });

const CLIPS = [
  ["golgelerin-sarkisi", "0x4c1d95", "Gölgelerin Şarkısı"],
  ["istanbul-gecesi", "0x075985", "İstanbul Gecesi"],
  ["kizil-orman", "0x7f1d1d", "Kızıl Orman"],
];

const only = process.argv.slice(2);
const wants = (part) => only.length === 0 || only.includes(part);

const ffmpeg = (...args) =>
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", ...args]);

for (const [slug, colour, title] of wants("movies") ? CLIPS : []) {
  const max = join(out, `${slug}-max.webm`);
  ffmpeg(
    "-f",
    "lavfi",
    "-i",
    `color=c=${colour}:size=640x360:rate=24:duration=4`,
    "-vf",
    "drawbox=x='mod(t*160,640)':y=120:w=120:h=120:color=white@0.5:t=fill," +
      `drawtext=text='${title}':fontcolor=white:fontsize=40:x=(w-tw)/2:y=40`,
    "-c:v",
    "libvpx",
    "-b:v",
    "40k",
    "-an",
    max,
  );
  ffmpeg(
    "-i",
    max,
    "-vf",
    "scale=480:270",
    "-c:v",
    "libvpx",
    "-b:v",
    "24k",
    "-an",
    join(out, `${slug}-480.webm`),
  );
  ffmpeg(
    "-ss",
    "1",
    "-i",
    max,
    "-frames:v",
    "1",
    "-vf",
    "scale=320:180",
    "-q:v",
    "6",
    join(out, `${slug}-thumb.jpg`),
  );
}

// Twelve seconds, past the lines' start times, with a faint hum as their sound (the timeline
// draws it; far below the takes, so a recording of the sink still tells a take from it).
const REFERENCES = [
  ["liman-girisi", "0x1e3a8a", "Liman Girişi"],
  ["fener-kulesi", "0x14532d", "Fener Kulesi"],
];

for (const [name, colour, title] of wants("references") ? REFERENCES : []) {
  ffmpeg(
    "-f",
    "lavfi",
    "-i",
    `color=c=${colour}:size=320x180:rate=24:duration=12`,
    "-f",
    "lavfi",
    "-i",
    "sine=frequency=110:duration=12,volume=0.01",
    "-vf",
    `drawtext=text='${title}':fontcolor=white:fontsize=24:x=(w-tw)/2:y=30,` +
      "drawtext=text='%{pts\\:hms}':fontcolor=white:fontsize=36:x=(w-tw)/2:y=100",
    "-c:v",
    "libvpx",
    "-b:v",
    "40k",
    "-c:a",
    "libopus",
    "-b:a",
    "16k",
    "-ac",
    "1",
    join(videos, `${name}.webm`),
  );
}
