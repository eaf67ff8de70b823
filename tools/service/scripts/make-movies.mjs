// Makes the seed's trailer clips (seed/cdn/movies/) with FFmpeg: a coloured field with a
// moving square and the game's name, VP8 in WebM at two sizes, and a poster frame. The
// outputs are committed; rerun only when the clips change: `node tools/service/scripts/make-movies.mjs`.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const out = fileURLToPath(new URL("../seed/cdn/movies/", import.meta.url));
mkdirSync(out, { recursive: true });

const CLIPS = [
  ["golgelerin-sarkisi", "0x4c1d95", "Gölgelerin Şarkısı"],
  ["istanbul-gecesi", "0x075985", "İstanbul Gecesi"],
  ["kizil-orman", "0x7f1d1d", "Kızıl Orman"],
];

const ffmpeg = (...args) =>
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", ...args]);

for (const [slug, colour, title] of CLIPS) {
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
