#!/usr/bin/python3
"""Media playback in the real window, as the mixing workshop plays it: files of a synced
workspace reach the page through the loopback file server; a WAV is fetched and decoded with
Web Audio and played from the start and from a seek point (the clip players), and every
format the workshop meets (WAV, Opus, Vorbis, MP3, VP9 and H.264 video) plays and seeks in a
media element (the reference video, its timeline and the take cards) through the GStreamer
plugins of the install step.

    media_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client --log-dir DIR

Fixtures are made by FFmpeg at run time. Screenshot: "media-video-playing.png".
"""

import os
import subprocess
import sys
import urllib.parse

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import run_e2e as base  # noqa: E402
from kavrin_e2e import check  # noqa: E402

BUDGET_SECONDS = 150

# The clip players' road: the program's fetch first (it refuses what is not the service's),
# then the page's own fetch (credentials only for the service, which the loopback server does
# not allow); decoded with Web Audio; played from 0 and from a seek point, timed by the
# context's clock. A credentialed fetch of the same file is refused by CORS, which is why.
WEB_AUDIO = r"""
const done = arguments[arguments.length - 1];
(async () => {
  const url = arguments[0];
  let via = "native";
  let res;
  try {
    const rid = await window.__e2e.invoke("plugin:http|fetch",
      { clientConfig: { method: "GET", url, headers: [], data: null } });
    await window.__e2e.invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  } catch (e) { via = "page"; }
  let credentialed = "answered";
  try { await fetch(url, { credentials: "include" }); } catch (e) { credentialed = "refused"; }
  res = await fetch(url, { method: "GET", credentials: "same-origin" });
  if (!res.ok) return { error: "status " + res.status };
  const ctx = new AudioContext();
  if (ctx.state === "suspended") await ctx.resume();
  const buffer = await ctx.decodeAudioData(await res.arrayBuffer());
  const play = (offset) => new Promise((resolve) => {
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    const startedAt = ctx.currentTime;
    source.onended = () => resolve(ctx.currentTime - startedAt);
    source.start(0, offset);
  });
  const whole = await play(0);
  const fromSeek = await play(1.5);
  const state = ctx.state;
  await ctx.close();
  return { via, credentialed, duration: buffer.duration, whole, fromSeek, state };
})().then(done, (e) => done({ error: String(e) }));
"""

# A media element plays the file (its clock moves) and seeks to 1 s.
ELEMENT = r"""
const done = arguments[arguments.length - 1];
const [url, kind] = [arguments[0], arguments[1]];
const m = document.createElement(kind);
m.muted = true;
m.crossOrigin = "anonymous";
m.style.cssText = "position:fixed;left:0;top:0;width:320px;height:240px;z-index:99999";
document.body.appendChild(m);
const finish = (v) => { if (kind === "audio") m.remove(); done(v); };
m.onerror = () => finish({ error: "media error " + (m.error ? m.error.code + " " + m.error.message : "?") });
m.onloadedmetadata = async () => {
  try { await m.play(); } catch (e) { return finish({ error: "play: " + e }); }
  const t0 = performance.now();
  while (m.currentTime < 0.2 && performance.now() - t0 < 8000) await new Promise(r => setTimeout(r, 50));
  const played = m.currentTime;
  m.pause();
  m.onseeked = () => finish({ duration: m.duration, played, seekedTo: m.currentTime,
                              width: m.videoWidth || 0 });
  m.currentTime = 1.0;
};
m.src = url;
"""

FORMATS = [
    # name, file, kind, ffmpeg arguments
    ("WAV", "ses.wav", "audio", ["-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                 "-ac", "1", "-ar", "44100"]),
    ("Opus", "ses.opus", "audio", ["-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                   "-c:a", "libopus", "-b:a", "48k"]),
    ("Vorbis", "ses.ogg", "audio", ["-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                    "-c:a", "libvorbis"]),
    ("MP3", "ses.mp3", "audio", ["-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                 "-c:a", "libmp3lame", "-b:a", "64k"]),
    ("VP9", "video.webm", "video", ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
                                    "-f", "lavfi", "-i", "sine=duration=3", "-c:v", "libvpx-vp9",
                                    "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k",
                                    "-c:a", "libopus", "-shortest"]),
    ("H.264", "video.mp4", "video", ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
                                     "-f", "lavfi", "-i", "sine=duration=3", "-c:v", "libx264",
                                     "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-c:a", "aac",
                                     "-shortest", "-movflags", "+faststart"]),
]


class Run(base.Run):
    SUITES = {"media": ["start", "workshop_wav", "formats"]}
    NEEDS_PROGRAM = {"start"}

    def scenario_start(self):
        """The program starts under the driver and its page has the bridge."""
        self.start_program()

    def workspace(self):
        """A synced workspace folder registered the way the workshop saves it."""
        folder = self.state.get("workspace")
        if folder:
            return folder
        folder = os.path.join(self.root, "Kavrin", "Projeler", "mix_42")
        os.makedirs(os.path.join(folder, "References"), exist_ok=True)
        for _name, file, _kind, args in FORMATS:
            subprocess.run(["ffmpeg", "-v", "error", "-y", *args,
                            os.path.join(folder, "References", file)],
                           check=True, stdin=subprocess.DEVNULL)
        self.page.call("save_game_path", {"slug": "project-42", "path": folder})
        self.state["workspace"] = folder
        return folder

    def asset(self, path):
        base_url = self.session.execute("return window.__KAVRIN_BRIDGE__.assetBase;")
        check(base_url.startswith("http://127.0.0.1:"), f"not the loopback server: {base_url}")
        return base_url + urllib.parse.quote(path, safe="")

    def scenario_workshop_wav(self):
        """A local WAV, fetched and decoded as the clip players do, plays to its end from 0
        and from 1.5 s."""
        wav = os.path.join(self.workspace(), "References", "ses.wav")
        got = self.session.execute_async(WEB_AUDIO, self.asset(wav), timeout=40)
        check("error" not in got, f"the clip player's road: {got}")
        check(abs(got["duration"] - 3.0) < 0.05, f"decoded duration {got['duration']}")
        # The context's clock runs while the source plays: about 3 s from 0, 1.5 s from 1.5.
        check(2.7 < got["whole"] < 4.5, f"played from 0 for {got['whole']:.2f} s")
        check(1.2 < got["fromSeek"] < 3.0, f"played from 1.5 s for {got['fromSeek']:.2f} s")
        check(got["fromSeek"] < got["whole"] - 0.8, "the seek point did not shorten the playback")
        print(f"e2e: native fetch of a local file: {got['via']}; a credentialed page fetch: "
              f"{got['credentialed']}")

    def scenario_formats(self):
        """Each format the workshop meets plays and seeks in a media element."""
        folder = self.workspace()
        failures = []
        for name, file, kind, _args in FORMATS:
            got = self.session.execute_async(
                ELEMENT, self.asset(os.path.join(folder, "References", file)), kind, timeout=40)
            if "error" in got:
                failures.append(f"{name}: {got['error']}")
                continue
            if not (abs(got["duration"] - 3.0) < 0.2 and got["played"] > 0
                    and abs(got["seekedTo"] - 1.0) < 0.3):
                failures.append(f"{name}: {got}")
            if kind == "video" and got["width"] != 320:
                failures.append(f"{name}: video width {got['width']}")
            if name == "H.264":
                self.save_screenshot("media-video-playing.png")
        check(not failures, "; ".join(failures))


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS, k.parse_suite_args(argv, "media", __doc__),
                       Run, network="prefer")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
