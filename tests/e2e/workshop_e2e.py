#!/usr/bin/python3
"""The mixing workshop in the real window against the local service, reached as a user
reaches it (Ekiplerim → Stüdyoyu Aç → Projeler → "Miksaj"): a fresh folder syncs project 501
(its Opus stem converted to WAV, its Drive take fetched with the app token), the path store
gains "project-501", a re-open shows no sync dialog, one deleted file brings the dialog back
with its count; an ID copied twice shows two toasts side by side at 800 × 600 and 1440 × 900
in the workshop's bar, covering no control; at 800 × 600 nothing is covered by the studio's
floating menu button, the filters stay in their zone and the mixer's timeline shows; takes
that are empty, random bytes, a two-hour WAV or an MP3 under a WAV name each end in "Ses
dosyası yüklenemedi." within seconds with the window responsive and the web process barely
grown; right after them a take and the mixer play into a PulseAudio null sink whose monitor
records the sound, the mixer's view following its playhead; the reference video shows its
timeline and plays through its Oynat from the workspace's copy and from the content host,
and an unreachable YouTube video is told; a clip is trimmed with the pointer in the
popped-out mixer; and a popped-out panel docks back when its window closes.

    workshop_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client
                    --log-dir DIR [--only NAME ...]

The interface talks to the development service on localhost:3000 and :3001; the run takes a
network namespace of its own where it can (root). Screenshots: "workshop-sync-dialog.png",
"workshop-synced.png", "workshop-sync-dialog-one-missing.png", "workshop-toasts-800x600.png",
"workshop-toasts-1440x900.png", "workshop-800x600.png",
"workshop-video-workspace-copy-800x600.png", "workshop-video-content-host-800x600.png",
"workshop-youtube-unreachable-800x600.png", "workshop-bad-takes-*.png",
"workshop-mixer-follows-playhead-800x600.png",
"workshop-mixer-follows-playhead-1440x900.png", "workshop-popped-out-mixer-trimmed.png",
"workshop-popped-out.png".
"""

import json
import os
import re
import select
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import frame_e2e as frame  # noqa: E402
import kavrin_e2e as k  # noqa: E402
import services_e2e as services  # noqa: E402
import team_e2e as team  # noqa: E402
from kavrin_e2e import Failure, check, wait_for  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
BUDGET_SECONDS = 380
PROJECT = 501
PROJECT_NAME = "Gölgelerin Şarkısı Türkçe Dublaj"
SEQUENCE = "Sequences/Liman Girişi"
FILES = {
    f"{SEQUENCE}/References/sahne-01.wav": "tools/service/seed/cdn/projects/501/Reference/sahne-01.wav",
    f"{SEQUENCE}/References/Liman_Line1_backing.wav": None,  # converted from the Opus stem
    # The takes come as Opus and MP3 under their ".wav" names: the sync makes them WAV.
    f"{SEQUENCE}/Raw_Recordings/00003_Ozan_Elif_Liman_Line1_L41_R901_Take1.wav": None,
    f"{SEQUENCE}/Raw_Recordings/00008_Kara_Baron_Liman_Line2_L42_R902_Take1.wav": None,
    # The sequence's reference video, copied as the content host serves it.
    "Videos/liman-girisi.webm": "tools/service/seed/cdn/projects/501/Videos/liman-girisi.webm",
}
DIALOG = "[role=dialog]"
WORKSHOP = "[data-testid=mixing-workshop]"
STARTING = "Miksaj Atölyesi Başlatılıyor..."
TEAM = "Anadolu Ses Atölyesi"
TAKE = f"{SEQUENCE}/Raw_Recordings/00003_Ozan_Elif_Liman_Line1_L41_R901_Take1.wav"
REFERENCE = f"{SEQUENCE}/References/sahne-01.wav"
SINK = "kavrin_e2e"
LOAD_FAILED = "Ses dosyası yüklenemedi."
YOUTUBE_FAILED = "YouTube videosu yüklenemedi."
VIDEO = "[data-panel=VIDEO_OYNATICI] video"
# The groups of the line list: the sequence with the takes (no video), and one line each on a
# video synced into Videos/, on a video asset streamed from the content host, on YouTube.
SEQUENCE_GROUP = "seq-5"
SYNCED_VIDEO_GROUP = "video-video-group-61"
CONTENT_HOST_GROUP = "video-video-asset-24"
YOUTUBE_GROUP = "video-video-group-62"
CONTENT_HOST_VIDEO = "http://localhost:3001/projects/501/Videos/fener-kulesi.webm"
# The synced video's line (46) has a start and an end time: its region on the timeline.
SYNCED_VIDEO_REGION = "line-46"
# How long the page may take to say that the YouTube player did not answer (its own limit is
# ten seconds).
YOUTUBE_MESSAGE_LIMIT_S = 15

# The reference video's element: its source, time and decoded frames.
VIDEO_STATE = r"""
const v = document.querySelector(arguments[0]);
if (!v) return null;
const q = v.getVideoPlaybackQuality ? v.getVideoPlaybackQuality() : null;
return {src: v.currentSrc || v.src, time: v.currentTime, paused: v.paused,
        frames: q ? q.totalVideoFrames : (v.webkitDecodedFrameCount ?? -1),
        ready: v.readyState, error: v.error ? v.error.code : null};
"""
# The reference panel's timeline: its load state, whether wavesurfer drew bars, the regions
# it shows (in wavesurfer's shadow tree) and its play control's label.
TIMELINE_STATE = r"""
const t = document.querySelector('[data-panel=VIDEO_OYNATICI] [data-testid=adr-timeline]');
if (!t) return null;
const host = t.querySelector('[data-testid=adr-waveform] > div');
const root = host && host.shadowRoot;
const canvas = root ? [...root.querySelectorAll('canvas')] : [];
const regions = root ? [...root.querySelectorAll('[part~=region]')]
  .map((r) => r.getAttribute('part').split(' ')[1]) : [];
const play = t.querySelector('button:is([aria-label=Oynat], [aria-label=Duraklat])');
return {state: t.dataset.state, bars: canvas.some((c) => c.width > 0), regions,
        toggle: play ? play.getAttribute('aria-label') : null};
"""
# How much the web process may grow while it refuses the bad takes: they are refused from
# their first bytes, so nothing near the decoded two-hour take (over a gigabyte) may stay; the
# re-opened workshop itself (its players and reference videos) takes some tens of MB.
GROWTH_LIMIT_KB = 128 * 1024

# Whether a rectangle of the page (the toast, the menu button) overlaps any control of the
# workshop, and which.
OVERLAPS = r"""
const [css, scope] = arguments;
const box = document.querySelector(css);
if (!box) return "missing " + css;
const a = box.getBoundingClientRect();
const hit = [...document.querySelectorAll(scope + " :is(button, input, select, [data-panel-handle])")]
  .filter((e) => !box.contains(e) && !e.contains(box) && e.getClientRects().length > 0)
  .find((e) => {
    const b = e.getBoundingClientRect();
    return b.width > 0 && b.height > 0 && a.left < b.right && b.left < a.right &&
      a.top < b.bottom && b.top < a.bottom;
  });
return hit ? hit.outerHTML.slice(0, 160) : null;
"""

TOAST = r"""
const status = [...document.querySelectorAll('[role=status]')]
  .find((e) => e.textContent.includes(arguments[0]));
if (!status) return null;
const bar = status.parentElement;
bar.setAttribute('data-e2e-toast', '');
const r = bar.getBoundingClientRect();
return {text: status.textContent, rect: [r.left, r.top, r.right, r.bottom],
        opacity: getComputedStyle(bar).opacity};
"""


# Every toast shown, marked for OVERLAPS by its place, with its box and whether its text is
# cut.
TOASTS = r"""
return [...document.querySelectorAll('[data-testid=workshop-toasts] [role=status]')]
  .map((status, i) => {
  const bar = status.parentElement;
  bar.setAttribute('data-e2e-toast', String(i));
  const r = bar.getBoundingClientRect();
  return {text: status.textContent, rect: [r.left, r.top, r.right, r.bottom],
          opacity: getComputedStyle(bar).opacity,
          cut: bar.scrollHeight > bar.clientHeight + 1 || bar.scrollWidth > bar.clientWidth + 1};
});
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Run(team.Run):
    # The reference videos play after the refused takes, whose measure of the web process
    # would otherwise count the videos' players too. A take plays right after the refused
    # ones: they must leave the sound output as they found it.
    SUITES = {"workshop": ["start", "sign_in", "fresh_folder_syncs", "reopen_without_dialog",
                           "deleted_file_brings_dialog", "toast_of_a_copied_id",
                           "layout_at_800x600", "bad_takes_are_refused", "take_and_mixer_play",
                           "reference_videos_play", "unreachable_youtube_is_told",
                           "trim_in_popped_out_mixer", "popped_out_panel_docks_back"]}
    NEEDS_PROGRAM = {"start"}
    # Room for a 1440 × 900 window.
    SCREEN = "1600x1000x24"

    # ── helpers ──────────────────────────────────────────────────────────────────────────

    def open_workshop(self):
        """As a user: the studio's "Projeler" when the studio is open, else the header's
        "Ekiplerim" and the team's "Stüdyoyu Aç" first; then the project's "Miksaj"."""
        if not self.shown("[data-testid=team-studio]"):
            if self.session.execute("return window.innerWidth;") < 1024:
                # At 800 px the header keeps its menus in the drawer behind "Menü".
                self.click(self.wait_element("//header//button[@aria-label='Menü']", 10,
                                             "the menu button"), timeout=10)
            # The drawer slides in: on a loaded machine its buttons take a while to be
            # pressable.
            self.click(self.wait_visible("//button[contains(., 'Ekiplerim')]", 10,
                                         "the team menu"), timeout=10)
            self.click(self.wait_visible(
                f"//div[.//span[normalize-space(.)='{TEAM}']]/button[@title='Stüdyoyu Aç']",
                10, "the team's Stüdyoyu Aç"))
            self.wait_element(self.testid("studio-dashboard"), 20, "the studio dashboard")
        self.section("Projeler", "studio-projects")
        tile = self.testid("project-tile", f" and @data-project-id='{PROJECT}'")
        mixing = "[data-testid=team-studio][data-view=mixing]"

        def pressed():
            # The tiles settle in (their data arrives, they fade in): a press that found a
            # tile on its way out is made again.
            if not self.shown(mixing) and not self.shown("[data-testid=studio-projects]"):
                # A press that a tile moving in sent to another module: back to the projects.
                try:
                    self.section("Projeler", "studio-projects")
                except Exception:  # noqa: BLE001 -- the studio is still changing views
                    return False
            try:
                self.click(self.element(tile + "//button[contains(., 'Miksaj')]"))
            except Exception:  # noqa: BLE001 -- not there yet
                return False
            try:
                wait_for(lambda: self.shown(mixing), 3, 0.1, "the workshop view")
                return True
            except Failure:
                return False
        wait_for(pressed, 20, 0.2, "the project's Miksaj button to open the workshop")

    def shown(self, css):
        """Whether the page has an element for `css`, asked in one script (the workshop's
        tree changes under a WebDriver element search and leaves stale references)."""
        return self.session.execute("return !!document.querySelector(arguments[0]);", css)

    def screenshot_when_painted(self, name):
        """A screenshot once the page has drawn two frames since its last change."""
        self.session.execute_async(
            "const done = arguments[0];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(0.3)
        return self.save_screenshot(name)

    def starting(self):
        return self.session.execute(
            "return document.body.innerText.includes(arguments[0]);", STARTING)

    def close_workshop(self):
        """The studio's floating menu, then its "Projeler"."""
        self.click(self.element("//button[@aria-label='Stüdyo Menüsü']"))
        self.click(self.wait_element(
            self.testid("studio-drawer") + "//button[@aria-label='Projeler']", 5,
            "the drawer's Projeler entry"))
        wait_for(lambda: not self.shown(WORKSHOP) and not self.starting(), 10,
                 what="the workshop to close")

    def reopen_workshop(self):
        self.close_workshop()
        self.open_workshop()
        wait_for(lambda: self.shown(WORKSHOP), 20, 0.1, "the workshop after the re-open")

    def resize(self, width, height):
        """The program's window to `width` × `height` through the window manager."""
        subprocess.run(["xdotool", "windowsize", str(self.main_window), str(width), str(height)],
                       check=True, timeout=10)
        wait_for(lambda: self.session.execute(
            "return [window.innerWidth, window.innerHeight];") == [width, height], 10, 0.1,
            f"a {width}×{height} page")

    def toast(self, text, timeout=5):
        return wait_for(lambda: self.session.execute(TOAST, text), timeout, 0.05,
                        f"the toast {text!r}")

    def copy_id_twice_and_check_toasts(self, shot):
        """"ID'yi Kopyala" pressed twice: two toasts side by side in the workshop's bar, each
        whole (its text not cut), over neither each other nor any control."""
        copy = self.wait_element("//button[@aria-label=\"ID'yi Kopyala\"]", 10,
                                 "the group's ID'yi Kopyala")
        self.click(copy)
        self.toast("Kopyala")
        self.click(copy)
        toasts = wait_for(lambda: (lambda t: t if len(t) == 2 and all(
            x["opacity"] == "1" for x in t) else None)(self.session.execute(TOASTS)), 10, 0.05,
            f"two toasts shown ({self.session.execute(TOASTS)})")
        # Both in place: nothing moves any more.
        for i in range(2):
            k.wait_settled(self.session, self.session.execute(
                "return document.querySelectorAll('[data-e2e-toast]')[arguments[0]];", i),
                f"toast {i + 1}", opaque=True, uncovered=False)
        toasts = self.session.execute(TOASTS)
        bar = self.session.execute(
            "const r = document.querySelector('[data-testid=workshop-bar]')"
            ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];")
        for i, toast in enumerate(toasts):
            left, top, right, bottom = toast["rect"]
            check(top >= bar[1] and bottom <= bar[3] and left >= bar[0] and right <= bar[2],
                  f"toast {i + 1} {toast['rect']} leaves the bar {bar}")
            check(right - left >= 120, f"toast {i + 1} is {right - left:.0f} px wide")
            check(not toast["cut"], f"toast {i + 1}'s text is cut: {toast}")
            covered = self.session.execute(OVERLAPS, f"[data-e2e-toast='{i}']", WORKSHOP)
            check(covered is None, f"toast {i + 1} covers {covered}")
        a, b = toasts[0]["rect"], toasts[1]["rect"]
        check(a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1],
              f"the toasts overlap: {a} and {b}")
        self.screenshot_when_painted(shot)
        return toasts

    def web_process_rss_kb(self):
        """The resident size of the program's web process (the child that runs the page)."""
        total = 0
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/status") as f:
                    status = f.read()
            except OSError:
                continue
            if re.search(r"^Name:\s+WebKitWebProces", status, re.M) and \
                    re.search(rf"^PPid:\s+{self.main_pid}$", status, re.M):
                total += int(re.search(r"^VmRSS:\s+(\d+)", status, re.M).group(1))
        return total

    def clip_states(self):
        return self.session.execute(
            "return [...document.querySelectorAll('[data-testid=audio-clip-editor]')].map(e => ({"
            " unusable: e.querySelector('[data-testid=clip-unusable]')?.textContent ?? null,"
            " loading: e.textContent.includes('Yükleniyor'),"
            " time: e.querySelector('[data-testid=clip-time]')?.textContent ?? null}));")

    def workspace_file(self, name):
        return os.path.join(self.state["folder"], name)

    def test_id_text(self, test_id):
        """The text of the element with that test id, read in one step (the dialog re-renders
        as the counts arrive)."""
        return self.session.execute(
            "const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
            "return e ? e.textContent : null;", test_id)

    def info_text(self):
        return self.test_id_text("sync-info")

    def wait_info(self, text, timeout=20):
        wait_for(lambda: self.info_text() == text, timeout, 0.1,
                 f"the dialog to say {text!r} (it says {self.info_text()!r})")

    def sync_and_wait(self):
        self.click(self.element(self.button("SENKRONİZASYONU BAŞLAT")))
        wait_for(lambda: self.shown(WORKSHOP) and not self.shown(DIALOG), 60, 0.2,
                 "the sync to end and the workshop to show")

    def path_store(self):
        try:
            with open(os.path.join(self.data_folder(), "game_paths.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def zone_titles(self, zone):
        return self.session.execute(
            "const z = document.querySelector(`[data-zone=${arguments[0]}]`);"
            "return z ? [...z.querySelectorAll('[data-panel-handle]')].map(e => e.innerText.trim())"
            " : null;", zone)

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def start_pulse(self):
        """The PulseAudio server with only a null sink (the run's sound card), on the socket
        the program was told of."""
        if self.state.get("pulse") or not shutil.which("pulseaudio"):
            return
        self.desktop.spawn(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                            "--disallow-exit", "--log-target=stderr",
                            f"--load=module-native-protocol-unix socket={self.pulse_socket}",
                            f"--load=module-null-sink sink_name={SINK}",
                            "--load=module-always-sink"], "pulseaudio.log")
        wait_for(lambda: subprocess.run(["pactl", "info"], capture_output=True,
                                        timeout=5).returncode == 0, 10, 0.2,
                 "the PulseAudio server")
        subprocess.run(["pactl", "set-default-sink", SINK], check=True, timeout=5)
        self.state["pulse"] = True

    def scenario_start(self):
        """A PulseAudio server with only a null sink, the local service on :3000/:3001 and
        the program."""
        # The server's socket lies in the run's private runtime folder, where the web
        # process's sound output finds it.
        self.pulse_socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "pulse", "native")
        pulse_env = {"PULSE_SERVER": f"unix:{self.pulse_socket}"}
        self.desktop.env.update(pulse_env)
        os.environ.update(pulse_env)
        self.start_pulse()
        self.urls = self.start_fixed_service({})
        # The content host on :3001 stands for the service's own content domain, which the
        # program's fetch reaches (the timeline of a video streamed from there).
        self.desktop.env["KAVRIN_TEST_FETCH_PORTS"] = "3000,3001"
        self.start_program()
        self.state["folder"] = os.path.join(os.environ["HOME"], "Kavrin", "Projects",
                                            f"mix_{PROJECT}")

    def scenario_fresh_folder_syncs(self):
        """No folder saved: the dialog offers the default folder with all five files missing;
        the sync fills it (the Opus stem as WAV, the Drive take with the app token) and the
        path store keeps the folder under "project-501"."""
        check(not os.path.exists(self.state["folder"]), "the workspace exists before the sync")
        self.open_workshop()
        # The studio hands the workshop the shortcut's name ("Miksaj") as the project's.
        wait_for(lambda: (self.session.execute(
            "const h = document.querySelector('[role=dialog] h2');"
            "return h ? h.textContent : '';") or "").endswith(" Atölyesi Hazırlanıyor"),
            20, 0.1, "the sync dialog and its title")
        # The takes arrive after the studio data: the list grows to five files.
        self.wait_info("Toplam 5 dosyadan 5 tanesi eksik veya güncel değil.")
        shown = self.test_id_text("workspace-folder")
        check(shown == self.state["folder"], f"the dialog offers {shown!r}")
        self.screenshot_when_painted("workshop-sync-dialog.png")
        self.sync_and_wait()

        folder = self.state["folder"]
        for name, seed in FILES.items():
            path = os.path.join(folder, name)
            check(os.path.isfile(path), f"{name} is not in the workspace")
            if seed is not None:
                check(read(path) == read(os.path.join(SOURCE, seed)), f"{name} differs from the seed")
            if name.startswith("Videos/"):
                continue
            head = read(path)[:12]
            check(head[:4] == b"RIFF" and head[8:12] == b"WAVE", f"{name} is not WAV: {head!r}")
        check(not os.path.exists(os.path.join(folder, f"{SEQUENCE}/References/"
                                              "Liman_Line1_backing.opus")), "the Opus stem stayed")
        manifest = json.loads(read(os.path.join(folder, ".kavrin_manifest.json")))
        check(len(manifest.get("files", {})) == 5, f"manifest entries: {list(manifest.get('files', {}))}")
        store = wait_for(lambda: (self.path_store() or {}).get(f"project-{PROJECT}") and
                         self.path_store(), 10, 0.2, "game_paths.json to gain project-501")
        check(store[f"project-{PROJECT}"] == folder, f"the path store holds {store}")
        check(self.session.execute("return window.__KAVRIN_WORKSPACE__;") == folder,
              "the page's workspace variable is not the folder")
        self.screenshot_when_painted("workshop-synced.png")

    def select_group(self, group):
        """The group's card in the line list, scrolled into view as a user would."""
        card = self.wait_element(f"//*[@data-zone='left']//*[@data-group-id='{group}']", 10,
                                 f"the line list's group {group}")
        self.session.execute("arguments[0].scrollIntoView({block: 'center'});", card)
        self.click(card, timeout=5)

    def video_state(self):
        return self.session.execute(VIDEO_STATE, VIDEO)

    def timeline_state(self):
        return self.session.execute(TIMELINE_STATE)

    def video_plays(self, what, shot, region):
        """The timeline under the video loads its waveform (and the line's region when it has
        one); the timeline's Oynat, pressed as a user presses it, plays the video: its time
        and its decoded frames advance."""
        wait_for(lambda: (self.video_state() or {}).get("ready", 0) >= 2, 20, 0.1,
                 f"the {what} to load ({self.video_state()})")
        timeline = wait_for(lambda: (lambda t: t if t and t["state"] != "loading" else None)(
            self.timeline_state()), 30, 0.1, f"the {what}'s timeline to load")
        check(timeline["state"] == "ready" and timeline["bars"],
              f"the {what}'s timeline did not load: {timeline}")
        if region:
            wait_for(lambda: region in self.timeline_state()["regions"], 10, 0.1,
                     f"the region {region} ({self.timeline_state()})")
        play = "//*[@data-panel='VIDEO_OYNATICI']//*[@data-testid='adr-timeline']//button"
        if self.timeline_state()["toggle"] == "Duraklat":
            # The panel's playing state outlives a change of video.
            self.click(self.element(play + "[@aria-label='Duraklat']"))
            wait_for(lambda: self.timeline_state()["toggle"] == "Oynat", 5, 0.1,
                     "the reference panel to pause")
        before = self.video_state()
        self.click(self.element(play + "[@aria-label='Oynat']"))
        after = wait_for(lambda: (lambda v: v if v and v["time"] >= before["time"] + 1.5 and
                                  v["frames"] > before["frames"] + 20 else None)(
            self.video_state()), 15, 0.1,
            f"the {what} to play (was {before}, is {self.video_state()})")
        print(f"{what}: {before['time']:.1f} s → {after['time']:.1f} s, "
              f"frames {before['frames']} → {after['frames']}; timeline {self.timeline_state()}",
              flush=True)
        check(not self.shown("[data-testid=video-failed]"), f"the {what} shows a failure")
        check(self.timeline_state()["toggle"] == "Duraklat", "the timeline does not show playing")
        self.screenshot_when_painted(shot)
        self.click(self.element(play + "[@aria-label='Duraklat']"))
        wait_for(lambda: (self.video_state() or {}).get("paused"), 5, 0.1, f"the {what} to pause")
        return after

    def scenario_reference_videos_play(self):
        """At 800 × 600: a line's reference video synced into Videos/ plays from the
        workspace's copy (the loopback file server, not the content host), and a line's video
        asset plays from the content host, which sends no CORS header; each shows its
        timeline (the waveform, the synced line's region) and plays through the timeline's
        Oynat: time and decoded frames advance. A video asset's line has no region."""
        try:
            self.select_group(SYNCED_VIDEO_GROUP)
            wait_for(lambda: self.video_state() is not None, 10, 0.1, "the reference video")
            src = self.video_state()["src"]
            check(not src.startswith("http://localhost:3001/") and "liman-girisi.webm" in src,
                  f"the line's video is not the workspace copy: {src}")
            self.video_plays("workspace copy", "workshop-video-workspace-copy-800x600.png",
                             SYNCED_VIDEO_REGION)
            self.select_group(CONTENT_HOST_GROUP)
            wait_for(lambda: (self.video_state() or {}).get("src") == CONTENT_HOST_VIDEO, 10,
                     0.1, f"the content host's video ({self.video_state()})")
            self.video_plays("content host's video", "workshop-video-content-host-800x600.png",
                             None)
            check(self.timeline_state()["regions"] == [],
                  f"a video asset's line has regions: {self.timeline_state()}")
        finally:
            # The takes' scenarios work on the sequence's line.
            self.select_group(SEQUENCE_GROUP)

    def scenario_unreachable_youtube_is_told(self):
        """A line's YouTube video, with no way to YouTube: the player's place says
        "YouTube videosu yüklenemedi." whole within its limit of being selected."""
        self.select_group(CONTENT_HOST_GROUP)
        wait_for(lambda: self.video_state() is not None, 10, 0.1, "the other line's video")
        began = time.monotonic()
        self.select_group(YOUTUBE_GROUP)
        try:
            text = wait_for(lambda: self.test_id_text("video-failed"), YOUTUBE_MESSAGE_LIMIT_S,
                            0.1, "the YouTube message")
            took = time.monotonic() - began
            check(YOUTUBE_FAILED in text, f"the message reads {text!r}")
            # Every line of it inside its box, which lies inside the window.
            clipped = self.session.execute(
                "const box = document.querySelector('[data-testid=video-failed]');"
                "const b = box.getBoundingClientRect();"
                "if (b.top < 0 || b.left < 0 || b.bottom > innerHeight || b.right > innerWidth)"
                "  return 'the box ' + JSON.stringify(b);"
                "const cut = [...box.children].find((e) => { const r = e.getBoundingClientRect();"
                "  return r.top < b.top || r.bottom > b.bottom || r.left < b.left ||"
                "    r.right > b.right; });"
                "return cut ? cut.textContent : null;")
            check(clipped is None, f"the message is cut: {clipped}")
            print(f"unreachable YouTube: told after {took:.1f} s", flush=True)
            self.screenshot_when_painted("workshop-youtube-unreachable-800x600.png")
        finally:
            # The takes' scenarios work on the sequence's line.
            self.select_group(SEQUENCE_GROUP)

    def scenario_reopen_without_dialog(self):
        """Closing and opening the workshop again: the saved folder verifies, no dialog."""
        self.reopen_workshop()
        time.sleep(1.5)  # the takes' list arrives after the data and is checked again
        check(not self.shown(DIALOG), "the sync dialog came back on a complete workspace")

    def scenario_deleted_file_brings_dialog(self):
        """One file gone from the workspace: the dialog again, on the saved folder, counting 1
        of 5 missing; a second sync brings the file back."""
        missing = os.path.join(self.state["folder"], f"{SEQUENCE}/References/sahne-01.wav")
        os.remove(missing)
        self.close_workshop()
        self.open_workshop()
        wait_for(lambda: self.shown(DIALOG), 20, 0.1, "the sync dialog for the missing file")
        self.wait_info("Toplam 5 dosyadan 1 tanesi eksik veya güncel değil.")
        shown = self.test_id_text("workspace-folder")
        check(shown == self.state["folder"], f"the re-sync starts on {shown!r}")
        self.screenshot_when_painted("workshop-sync-dialog-one-missing.png")
        check(self.shown(DIALOG), "the dialog went away by itself")
        self.sync_and_wait()
        check(os.path.isfile(missing), "the second sync did not bring the file back")

    def scenario_toast_of_a_copied_id(self):
        """"ID'yi Kopyala" twice on a group: its two toasts stand side by side in the
        workshop's bar, whole and over no control, at 800 × 600 and again at 1440 × 900."""
        check(self.shown(WORKSHOP), "the workshop is not open")
        self.copy_id_twice_and_check_toasts("workshop-toasts-800x600.png")
        self.resize(1440, 900)
        try:
            wait_for(lambda: self.session.execute(TOAST, "Kopyala") is None, 10, 0.2,
                     "the first toasts to go")
            self.copy_id_twice_and_check_toasts("workshop-toasts-1440x900.png")
        finally:
            self.resize(800, 600)

    def scenario_layout_at_800x600(self):
        """At the default window nothing of the workshop lies under the studio's floating
        menu button, every status filter lies inside the line list's zone, the mixer's
        timeline shows, and the mixer's clock reads its two times around "/"."""
        wait_for(lambda: self.session.execute(TOAST, "Kopyala") is None, 10, 0.2,
                 "the toasts to go")
        covered = self.session.execute(
            OVERLAPS, "button[aria-label='Stüdyo Menüsü']", WORKSHOP)
        check(covered is None, f"the floating menu button covers {covered}")
        outside = self.session.execute(
            "const zone = document.querySelector('[data-zone=left]').getBoundingClientRect();"
            "return [...document.querySelectorAll('[data-zone=left] button[aria-pressed]')]"
            ".filter((b) => { const r = b.getBoundingClientRect();"
            "  return r.left < zone.left || r.right > zone.right + 0.5 || r.width === 0; })"
            ".map((b) => b.innerText);")
        check(outside == [], f"filters outside their zone: {outside}")
        timeline = self.session.execute(
            "const r = document.querySelector('[data-testid=mixer-timeline]')"
            ".getBoundingClientRect(); return [r.top, r.bottom, r.height];")
        check(timeline[2] >= 120 and timeline[1] <= 600,
              f"the mixer's timeline is {timeline[2]:.0f} px high, ending at {timeline[1]:.0f}")
        clock = self.test_id_text("mixer-clock")
        check(re.fullmatch(r"\d+:\d\d\.\d/\d+:\d\d\.\d", clock or ""), f"the clock reads {clock!r}")
        self.screenshot_when_painted("workshop-800x600.png")

    def scenario_bad_takes_are_refused(self):
        """The take and the reference replaced by bad files, two rounds: empty and random
        bytes, then a WAV claiming two hours (its first 64 MB present) and an MP3 under the
        WAV name. Each clip player shows why it cannot play within seconds, the toast says
        "Ses dosyası yüklenemedi.", the page answers at once and the web process stays
        within the limit."""
        take, reference = self.workspace_file(TAKE), self.workspace_file(REFERENCE)
        keep = os.path.join(self.root, "kept")
        os.makedirs(keep, exist_ok=True)
        shutil.copy2(take, os.path.join(keep, "take.wav"))
        shutil.copy2(reference, os.path.join(keep, "reference.wav"))
        mp3 = os.path.join(self.root, "sound.mp3")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-c:a", "libmp3lame", mp3],
                       check=True, timeout=60)
        two_hours = 2 * 3600 * 44100 * 2
        header = (b"RIFF" + (36 + two_hours).to_bytes(4, "little") + b"WAVEfmt " +
                  (16).to_bytes(4, "little") + (1).to_bytes(2, "little") +
                  (1).to_bytes(2, "little") + (44100).to_bytes(4, "little") +
                  (88200).to_bytes(4, "little") + (2).to_bytes(2, "little") +
                  (16).to_bytes(2, "little") + b"data" + two_hours.to_bytes(4, "little"))
        rounds = [
            ("empty and random", b"", os.urandom(256 * 1024), "Dosya boş.",
             "Dosya bir WAV ses dosyası değil."),
            ("two hours and an MP3", header + bytes(64 * 1024 * 1024), read(mp3),
             "Kayıt çok uzun", "Dosya bir WAV ses dosyası değil."),
        ]
        try:
            for what, take_bytes, reference_bytes, take_reason, reference_reason in rounds:
                with open(take, "wb") as f:
                    f.write(take_bytes)
                with open(reference, "wb") as f:
                    f.write(reference_bytes)
                before = self.web_process_rss_kb()
                began = time.monotonic()
                self.reopen_workshop()
                states = wait_for(lambda: (lambda c: c if len(c) == 2 and all(
                    x["unusable"] for x in c) else None)(self.clip_states()), 10, 0.1,
                    f"both clip players to refuse the {what} files ({self.clip_states()})")
                took = time.monotonic() - began
                reasons = sorted(x["unusable"] for x in states)
                check(any(take_reason in r for r in reasons) and
                      any(reference_reason in r for r in reasons), f"{what}: {reasons}")
                self.toast(LOAD_FAILED)
                t = time.monotonic()
                check(self.session.execute("return 1 + 1;") == 2, "the page does not answer")
                check(time.monotonic() - t < 1, "the page answered slowly")
                grown = self.web_process_rss_kb() - before
                print(f"{what}: refused {took:.1f} s after the re-open; the web process grew "
                      f"{grown / 1024:.1f} MB (limit {GROWTH_LIMIT_KB / 1024:.0f} MB)", flush=True)
                check(grown <= GROWTH_LIMIT_KB, f"the web process grew {grown} kB")
                self.screenshot_when_painted(f"workshop-bad-takes-{what.replace(' ', '-')}.png")
        finally:
            shutil.copy2(os.path.join(keep, "take.wav"), take)
            shutil.copy2(os.path.join(keep, "reference.wav"), reference)
        self.reopen_workshop()
        wait_for(lambda: (lambda c: len(c) == 2 and not any(x["unusable"] or x["loading"]
                                                            for x in c))(self.clip_states()),
                 15, 0.1, "the restored files to load")

    def recording(self):
        """parec on the null sink's monitor, signed 16-bit mono, until `samples` is called."""
        p = subprocess.Popen(["parec", "-d", f"{SINK}.monitor", "--raw", "--format=s16le",
                              "--rate=44100", "--channels=1", "--latency-msec=20"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.desktop.processes.append(p)
        # Recording only once its first samples come: on a loaded machine parec takes a
        # while to connect, and a fixed pause missed most of the sound.
        ready, _, _ = select.select([p.stdout], [], [], 10)
        check(bool(ready), "parec records nothing")
        chunks = [os.read(p.stdout.fileno(), 65536)]

        # Read all the while: a pipe left full stops parec, which then loses the sound.
        def drain():
            while True:
                chunk = os.read(p.stdout.fileno(), 65536)
                if not chunk:
                    return
                chunks.append(chunk)
        reader = threading.Thread(target=drain, daemon=True)
        reader.start()

        def samples():
            p.terminate()
            p.wait(timeout=10)
            reader.join(timeout=10)
            data = b"".join(chunks)
            return [int.from_bytes(data[i:i + 2], "little", signed=True)
                    for i in range(0, len(data) - 1, 2)]
        return samples

    def clip_plays(self, card, press, what):
        """`press` until the clip player `card` plays (pressed again, as a user would, when a
        loaded machine's sound output starts late: the press waits on the output that is
        starting, it does not start anew), then 1.5 s of the tone; the null sink's monitor
        records it."""
        clip_time = ("return document.querySelector(arguments[0] +"
                     " ' [data-testid=clip-time]').textContent;")
        wait_for(lambda: self.session.execute(clip_time, card).endswith("/ 00:03.00"), 15,
                 0.1, f"the tone as the {what} ({self.session.execute(clip_time, card)!r})")
        samples = self.recording()
        presses = []

        def played():
            presses.append(time.monotonic())
            press()
            try:
                wait_for(lambda: not self.session.execute(clip_time, card)
                         .startswith("00:00.00"), 8, 0.05, f"the {what}'s time to advance")
                return True
            except Failure:
                return False
        wait_for(played, 30, 0, f"the {what} to play on a press of Oynat")
        # A second and a half of the three-second tone, however slowly the machine runs.
        wait_for(lambda: self.session.execute(clip_time, card) >= "00:01.50", 10, 0.05,
                 f"the {what} to play 1.5 s")
        moved = self.session.execute(clip_time, card)
        recorded = samples()
        loud = sum(1 for v in recorded if abs(v) > 1000)
        print(f"{what}: playing after {len(presses)} press(es), "
              f"{time.monotonic() - presses[0]:.1f} s after the first; at {moved!r}; "
              f"{loud} of {len(recorded)} sink samples loud", flush=True)
        # A twentieth of a second of the tone is enough to tell it from silence (which has
        # none), even when a loaded machine's recorder loses some of it.
        check(loud > 2000, f"the sink recorded {loud} loud samples of {len(recorded)}")
        self.session.execute(
            "document.querySelector(arguments[0] + ' button[aria-label=Duraklat]')?.click();",
            card)

    def scenario_take_and_mixer_play(self):
        """A three-second tone as the reference and the take, right after the refused files:
        the reference's clip player pressed by the user, then the take's and the mixer (one
        clip of that take, from the saved arrangement) play; the clip's time and the mixer's
        clock advance, and the null sink's monitor records the tone while each plays. Zoomed
        in, the mixer's view follows its playhead, at 800 × 600 and at 1440 × 900."""
        check(self.state.get("pulse"), "PulseAudio is not installed (see APT_PACKAGES in ./dev)")
        take, reference = self.workspace_file(TAKE), self.workspace_file(REFERENCE)
        kept = {path: os.path.join(self.root, f"kept-{i}.wav")
                for i, path in enumerate([take, reference])}
        for path, copy in kept.items():
            shutil.copy2(path, copy)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=3", "-ac", "1", "-ar", "44100", take],
                       check=True, timeout=60)
        shutil.copy2(take, reference)
        try:
            self.put_arrangement()
            self.reopen_workshop()
            wait_for(lambda: (lambda c: len(c) == 2 and not any(x["unusable"] or x["loading"]
                                                                for x in c))(self.clip_states()),
                     15, 0.1, "the clip players to load")
            # The reference's panel, behind its tab, and its Oynat as the user presses it: the
            # web view starts no sound before a user's gesture has.
            self.click(self.element(
                "//*[@data-zone='bottom']//*[@data-panel-handle='REFERANS_SES']"))
            reference_card = "[data-panel=REFERANS_SES] [data-testid=audio-clip-editor]"
            self.clip_plays(reference_card, lambda: self.click(self.element(
                "//*[@data-panel='REFERANS_SES']//*[@data-testid='audio-clip-editor']"
                "//button[@aria-label='Oynat']")), "reference")
            self.click(self.element(
                "//*[@data-zone='bottom']//*[@data-panel-handle='KAYITLI_SES']"))
            # The takes panel's clip players take no pointer input: the take's button is
            # pressed from the page.
            card = "[data-panel=KAYITLI_SES] [data-testid=audio-clip-editor]"
            self.clip_plays(card, lambda: self.session.execute(
                "document.querySelector(arguments[0] + ' button[aria-label=Oynat]')?.click();",
                card), "take")

            clock = lambda: self.test_id_text("mixer-clock").split("/")[0]  # noqa: E731
            check(clock() == "0:00.0", f"the mixer starts at {clock()!r}")
            # At 200 px/s the playhead passes the mixer's visible lanes within 2 s.
            zoom_in = self.element(
                "//*[@data-testid='multitrack-mixer']//button[@aria-label='Yakınlaştır']")
            for _ in range(5):
                self.click(zoom_in)
            wait_for(lambda: self.test_id_text("mixer-zoom") == "200px/s", 5, 0.05,
                     f"the mixer at 200 px/s ({self.test_id_text('mixer-zoom')})")
            samples = self.recording()
            self.press_mixer("Oynat")
            # The clip starts at 0.5 s: two seconds of it by 2.5 s.
            wait_for(lambda: clock() >= "0:02.5", 8, 0.05, "the mixer's clock to pass 2.5 s")
            recorded = samples()
            loud = sum(1 for v in recorded if abs(v) > 1000)
            print(f"mixer: clock {clock()!r}; {loud} of {len(recorded)} sink samples loud",
                  flush=True)
            check(loud > 2000, f"the sink recorded {loud} loud samples while the mixer played")
            self.check_playhead_in_view("workshop-mixer-follows-playhead-800x600.png")
            self.press_mixer("Duraklat")
            self.resize(1440, 900)
            try:
                at = clock()
                self.press_mixer("Oynat")
                wait_for(lambda: clock() >= "0:04.5", 10, 0.05,
                         f"the mixer's clock to pass 4.5 s (from {at})")
                self.check_playhead_in_view("workshop-mixer-follows-playhead-1440x900.png")
                self.press_mixer("Duraklat")
            finally:
                self.resize(800, 600)
        finally:
            for path, copy in kept.items():
                shutil.copy2(copy, path)

    def press_mixer(self, label):
        self.click(self.element(
            f"//*[@data-testid='multitrack-mixer']//button[@aria-label='{label}']"))

    def check_playhead_in_view(self, shot):
        """While the mixer plays, its timeline has scrolled so that the playhead stands in
        the visible part of the lanes (right of the channels' header column)."""
        state = self.session.execute(
            "const t = document.querySelector('[data-testid=mixer-timeline]');"
            "const p = t.querySelector('[data-testid=playhead]');"
            "const a = t.getBoundingClientRect(), b = p.getBoundingClientRect();"
            "return {scroll: t.scrollLeft, view: [a.left, a.right],"
            " playhead: b.left + b.width / 2};")
        left, right = state["view"]
        check(state["scroll"] > 0, f"the mixer's timeline did not follow the playhead: {state}")
        check(left + 100 <= state["playhead"] <= right,
              f"the playhead is out of the mixer's view: {state}")
        print(f"mixer view follows: {state}", flush=True)
        self.screenshot_when_painted(shot)

    def put_arrangement(self):
        """A saved mixer arrangement with one 1-second clip of the first take at 0.5 s, as
        "Kaydet" would leave it; the mixer restores it when it mounts."""
        self.session.execute(
            "localStorage.setItem(arguments[0], JSON.stringify({version: 1,"
            " tracks: [{id: 'track-1', label: 'A1', color: '#a855f7', type: 'dubbing',"
            "  isMuted: false, effects: []}],"
            " clips: [{id: 'clip-e2e', trackId: 'track-1', startTime: 0.5, duration: 1, offset: 0,"
            "  sourceDuration: 0, take: {id: 901, url: '', lineId: 41, lineName: 'Line 41',"
            "  characterName: 'Ozan Elif', characterId: 31, uploadedBy: 'User', duration: 0}}],"
            " nextTrackNumber: 2, zoom: 100}));", f"kavrin_mixer_{PROJECT}")

    def absolute_origin(self, win):
        out = subprocess.run(["xwininfo", "-id", hex(win)], capture_output=True, text=True,
                             timeout=10).stdout
        return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1)),
                int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1)))

    def grab_window(self, win, name):
        """A screenshot of another window of the program, taken from the X server."""
        x, y = self.absolute_origin(win)
        width, height, _ = k.window_geometry(win)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                        f"{width}x{height}", "-i", f"{os.environ['DISPLAY']}+{x},{y}",
                        "-frames:v", "1", os.path.join(self.log_dir, name)],
                       check=True, timeout=30)

    def scenario_trim_in_popped_out_mixer(self):
        """The mixer popped out: its clip's right edge dragged 80 pixels with the pointer in
        the mixer's own window makes the clip 0.8 s longer."""
        self.put_arrangement()
        header = self.element(
            "//*[@data-zone='right']//button[@aria-label='Ayrı pencerede aç']")
        self.click(header)
        popup = wait_for(lambda: next((w for w in k.client_windows() if w != self.main_window),
                                      None), 10, 0.1, "the mixer's window")
        wait_for(lambda: k.window_name(popup) == "MIKSAJ_ARACLARI", 5, 0.1, "its title")
        clip = ("const w = window.open('', 'MIKSAJ_ARACLARI');"
                "const c = w && w.document.querySelector('[data-clip-id]');"
                "if (!c) return null;"
                "const h = c.querySelector('[data-trim=right]').getBoundingClientRect();"
                "const r = c.getBoundingClientRect();"
                "return {width: r.width, x: h.left + h.width / 2, y: h.top + h.height / 2};")
        before = wait_for(lambda: (lambda c: c if c and c["width"] > 0 else None)(
            self.session.execute(clip)), 15, 0.2, "the clip in the popped-out mixer")
        ox, oy = self.absolute_origin(popup)
        # The take's length arrives with its waveform: wait until the clip keeps its size.
        def settled():
            first = self.session.execute(clip)
            time.sleep(0.4)
            second = self.session.execute(clip)
            return second if first == second else None
        wait_for(settled, 10, 0.1, "the clip to take its take's length")
        # A first click into the new window (on the tool already chosen) gives it the focus.
        tool = self.session.execute(
            "const w = window.open('', 'MIKSAJ_ARACLARI');"
            "const b = w.document.querySelector('[aria-label=\"Seçim Aracı (Q)\"]')"
            ".getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];")
        subprocess.run(["xdotool", "mousemove", str(ox + round(tool[0])), str(oy + round(tool[1])),
                        "click", "1"], check=True, timeout=10)
        time.sleep(0.3)
        before = self.session.execute(clip)
        # The handle's outer half, beyond the clip's right edge.
        x, y = ox + round(before["x"]) + 4, oy + round(before["y"])
        seen = ("const w = window.open('', 'MIKSAJ_ARACLARI'); w.__seen = w.__seen || [];"
                "if (!w.__hooked) { w.__hooked = true; for (const t of ['mousedown', 'mouseup'])"
                " w.addEventListener(t, (e) => w.__seen.push(`${t} ${e.clientX},${e.clientY} "
                "${e.target.dataset.trim || e.target.tagName}`), true); }"
                "return w.__seen;")
        self.session.execute(seen)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True,
                       timeout=10)
        for step in range(1, 9):
            subprocess.run(["xdotool", "mousemove", str(x + 10 * step), str(y)], check=True,
                           timeout=10)
            time.sleep(0.05)
        subprocess.run(["xdotool", "mouseup", "1"], check=True, timeout=10)
        after = wait_for(lambda: (lambda c: c if c and abs(c["width"] - before["width"] - 80) < 6
                                  else None)(self.session.execute(clip)), 5, 0.1,
                         f"the clip to grow by 80 px (it is {self.session.execute(clip)}, "
                         f"was {before}; the window saw {self.session.execute(seen)})")
        print(f"trimmed in the pop-out: {before['width']:.0f} → {after['width']:.0f} px",
              flush=True)
        self.grab_window(popup, "workshop-popped-out-mixer-trimmed.png")
        services.close_window(popup)
        wait_for(lambda: k.client_windows() == [self.main_window], 5, 0.1, "one window again")
        wait_for(lambda: self.zone_titles("right") is not None, 5, 0.1, "the mixer back")

    def scenario_popped_out_panel_docks_back(self):
        """The line list popped out: a second window of this process named after the panel,
        the left zone gone from the page; closing the window docks the panel back."""
        check(self.zone_titles("left") == ["Replik Listesi"], f"left zone {self.zone_titles('left')}")
        header = self.element("//*[@data-zone='left']//button[@aria-label='Ayrı pencerede aç']")
        self.click(header)
        popup = wait_for(lambda: next((w for w in k.client_windows() if w != self.main_window),
                                      None), 10, 0.1, "the pop-out window")
        wait_for(lambda: k.window_name(popup) == "MIKSAJ_REPLIK_LISTESI", 5, 0.1,
                 "the pop-out's title")
        check(k.window_pid(popup) == self.main_pid, "the pop-out belongs to another process")
        wait_for(lambda: self.zone_titles("left") is None, 5, 0.1, "the left zone to go")
        self.screenshot_when_painted("workshop-popped-out.png")
        services.close_window(popup)
        wait_for(lambda: k.client_windows() == [self.main_window], 5, 0.1, "one window again")
        wait_for(lambda: self.zone_titles("left") == ["Replik Listesi"], 5, 0.1,
                 "the line list back in the left zone")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS,
                       k.parse_suite_args(argv, "workshop", __doc__), Run, network="prefer")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
