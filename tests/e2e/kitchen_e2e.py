#!/usr/bin/python3
"""The kitchen in the real program against the local service: the demo user, a member of the
seed project's team, opens the kitchen panels in the download modal of "Gölgelerin Şarkısı",
merges the version's two published hotfixes in the cook console and sees it reach success
(the service got the merged package and its callback); then a cook whose sources storage does
not hold ends in the error state with the kitchen's lines; then a cook with two takes Drive
does not have and a video FFmpeg cannot read is published, and the console says so, listing
every failure.

    kitchen_e2e.py --kavrin BUILD/kavrin --client BUILD/tests/kavrin_e2e_client --log-dir DIR

Like the install road it talks to the development hosts, in a network namespace of its own.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kavrin_e2e as k  # noqa: E402
import road_e2e as road  # noqa: E402
from kavrin_e2e import check, wait_for  # noqa: E402

BUDGET_SECONDS = 150
# The program fetches Drive takes from the local service (test builds read this at each fetch).
os.environ["KAVRIN_TEST_DRIVE_URL"] = "http://localhost:3000"
SLUG = "golgelerin-sarkisi"
KITCHEN_TOKEN = "mutfak-501-colab-finish"


class Run(road.Run):
    SUITES = {"kitchen": ["start", "merge_cooks", "failing_cook", "published_with_failures"]}
    NEEDS_PROGRAM = {"start"}

    def cook_state(self):
        return self.session.execute(
            "const c = document.querySelector('[data-testid=cook-console]');"
            "return c ? c.dataset.state : null;")

    def cook_text(self):
        return self.session.execute(
            "const c = document.querySelector('[data-testid=cook-console]');"
            "return c ? c.innerText : '';")

    def open_kitchen(self):
        """The store card, the detail page, the modal and its kitchen panels."""
        card = (f'[data-testid=content-grid] [data-testid=content-card][data-slug="{SLUG}"]'
                " [role=button]")
        wait_for(lambda: self.session.execute(
            "const c = document.querySelector(arguments[0]);"
            "if (!c) return false; c.scrollIntoView({block: 'center'}); c.click(); return true;",
            card), 30, 0.2, "the store card of Gölgelerin Şarkısı")
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[data-testid=hero-actions] button');"), 10, 0.1,
            "the detail page")
        self.open_modal()
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[data-testid=version-build-panel]');"), 10, 0.1,
            "the kitchen panels")
        self.session.execute("document.querySelector('[data-testid=hotfix-engine-panel]')"
                             ".scrollIntoView({block: 'start'}); return true;")
        self.wait_settled("[data-testid=hotfix-engine-panel]", "the kitchen panels",
                          uncovered=False)

    def start_cook(self, shot_prefix):
        wait_for(lambda: self.cook_state() == "IDLE", 10, 0.1, "the cook console")
        self.wait_settled("[data-testid=cook-console]", "the cook console", opaque=True)
        self.save_screenshot(f"{shot_prefix}-idle.png")
        self.click("Derlemeyi / Cloud Worker'ı Başlat", "button", "[data-testid=cook-console]")
        end = wait_for(lambda: next((s for s in ("SUCCESS", "ERROR")
                                     if self.cook_state() == s), None), 40, 0.1,
                       "the cook to end")
        time.sleep(1.0)  # the view paints the last lines a moment after the state changes
        self.save_screenshot(f"{shot_prefix}-{end.lower()}.png")
        return end

    def close_console(self):
        """The header's close button (the success box has a "Kapat" of its own)."""
        self.session.execute("document.querySelector("
                             "'[data-testid=cook-console] header button[aria-label=Kapat]')"
                             ".click(); return true;")
        wait_for(lambda: self.cook_state() is None, 5, 0.1, "the console to close")

    # ── scenarios ────────────────────────────────────────────────────────────────────────

    def scenario_merge_cooks(self):
        """The seed's two published hotfixes on 1.1.0: the merge button, the console to
        "SUCCESS", the merged package in storage and its callback naming both ids."""
        self.control("DELETE", "/__fake/kitchen")
        self.open_kitchen()
        self.save_screenshot("kitchen-panels.png")
        panel = self.session.execute(
            "return document.querySelector('[data-testid=hotfix-engine-panel]').innerText;")
        check("Yayınlanmış Hotfix Paketleri" in panel and "1.2.2" in panel,
              f"the published hotfixes are not listed: {panel!r}")
        self.click("Hotfixleri Birleştir (Merge)", "button", "[data-testid=hotfix-engine-panel]")
        end = self.start_cook("cook-merge")
        text = self.cook_text()
        check(end == "SUCCESS", f"the merge ended in {end}: {text[-800:]!r}")
        for line in ("Hotfix Birleştirme işlemi başlatılıyor", "[2/2] Hotfix indiriliyor",
                     "Birleşik ZIP Hazır", "İşlem Başarıyla Tamamlandı",
                     "Yama Başarıyla Mühürlendi ve Dağıtıldı!", "COMPLETED"):
            check(line in text, f"the console lacks {line!r}: {text[-800:]!r}")
        check(KITCHEN_TOKEN not in text and "X-Signature" not in text, "a secret in the log")
        kitchen = self.control("GET", "/__fake/kitchen")
        callbacks = [r["body"] for r in kitchen["requests"] if r["kind"] == "merge-callback"]
        check(len(callbacks) == 1 and callbacks[0]["oldHotfixIds"] == [9001, 9002]
              and callbacks[0]["targetVersionId"] == 12, f"callbacks: {callbacks}")
        uploads = [u for u in kitchen["uploads"] if u["key"] == callbacks[0]["fileUrl"]]
        check(uploads and uploads[0]["size"] > 22, f"uploads: {kitchen['uploads']}")
        print(f"       merged package: {uploads[0]}")
        self.click("Kapat", "button", "[data-testid=cook-success]")
        wait_for(lambda: self.cook_state() is None, 5, 0.1, "the console to close")

    def scenario_failing_cook(self):
        """1.0.4 has no package; its cook's sources are missing from storage, so the kitchen
        reports the failure and the console ends in "ERROR" with the kitchen's lines."""
        manifest = {
            "authConfig": {"colabFinishAuthToken": KITCHEN_TOKEN,
                           "callbackUrl": "http://localhost:3000/api/kitchen/callback"},
            "project": {"slug": SLUG}, "packageType": "FULL_TR",
            "databaseDump": {"assets": [{"id": 1, "type": "TEXT",
                                          "path": "projects/501/master/yok.zip",
                                          "metadata": {"relativePath": "Data/a.json",
                                                       "archiveKey": "projects/501/master/yok.zip"}}]},
        }
        self.control("POST", "/__fake/faults",
                     {"path": "/api/projects/501/hotfix/mutfak-manifest", "json": manifest})
        self.control("DELETE", "/__fake/kitchen")
        wait_for(lambda: self.session.execute(
            "return !!document.querySelector('[data-testid=version-tile-11]');"), 10, 0.1,
            "the version tiles")
        self.click("Sürümü Derle (Cook)", "button", "[data-testid=version-tile-11]")
        end = self.start_cook("cook-failing")
        text = self.cook_text()
        check(end == "ERROR", f"the cook ended in {end}: {text[-800:]!r}")
        for line in ("Host Grand Packer motoru başlatıldı", "❌ Master ZIP için indirme adresi",
                     "projects/501/master/yok.zip"):
            check(line in text, f"the console lacks {line!r}: {text[-800:]!r}")
        error = self.session.execute(
            "return document.querySelector('[data-testid=cook-error]').innerText;")
        check("Master ZIP" in error, f"the error box reads {error!r}")
        kitchen = self.control("GET", "/__fake/kitchen")
        check(not kitchen["uploads"], f"something was uploaded: {kitchen['uploads']}")
        self.close_console()

    def scenario_published_with_failures(self):
        """Two dubbed lines whose takes Drive does not have and a video whose source FFmpeg
        cannot read: the run goes on, seals, uploads and reports, and the console ends in its
        published-with-failures state listing every failure, not in "Başarıyla"."""
        sources = {"ana": "projects/501/master/ana-paket.zip",
                   "ses": "projects/501/master/sesler.zip"}
        manifest = {
            "authConfig": {"colabFinishAuthToken": KITCHEN_TOKEN,
                           "refreshTokenUrl": "http://localhost:3000/api/kitchen/drive-token",
                           "refreshTokenAuthToken": "drive-refresh-501",
                           "callbackUrl": "http://localhost:3000/api/kitchen/callback"},
            "project": {"slug": SLUG}, "packageType": "FULL_TR",
            "repackRecipe": {"audioDefaultFormat": "ogg",
                             "pathRules": {"Data/subtitles.txt": "Movies/intro.mp4"}},
            "databaseDump": {
                "assets": [
                    {"id": 7003, "type": "AUDIO", "path": sources["ses"],
                     "metadata": {"relativePath": "Audio/vo/intro_01.wav",
                                  "archiveKey": sources["ses"]}},
                    {"id": 7004, "type": "AUDIO", "path": sources["ses"],
                     "metadata": {"relativePath": "Audio/vo/intro_02.wav",
                                  "archiveKey": sources["ses"]}},
                    {"id": 7005, "type": "VIDEO", "path": sources["ana"],
                     "metadata": {"relativePath": "Data/subtitles.txt",
                                  "archiveKey": sources["ana"]}}],
                "lines": [
                    {"id": 1, "key": "intro_01", "voiceRecordingUrl": "yok-take-1",
                     "originalVoiceReferenceAssetId": 7003},
                    {"id": 2, "key": "intro_02", "voiceRecordingUrl": "yok-take-2",
                     "originalVoiceReferenceAssetId": 7004},
                    {"id": 3, "key": "intro_film", "voiceRecordingUrl": "1OzanElif_intro01-take",
                     "parentNode": "video-asset-7005"}],
                "localizedArtAssets": []},
        }
        self.control("DELETE", "/__fake/faults")
        self.control("POST", "/__fake/faults",
                     {"path": "/api/projects/501/hotfix/mutfak-manifest", "json": manifest})
        self.control("DELETE", "/__fake/kitchen")
        self.click("Sürümü Derle (Cook)", "button", "[data-testid=version-tile-11]")
        wait_for(lambda: self.cook_state() == "IDLE", 10, 0.1, "the cook console")
        self.wait_settled("[data-testid=cook-console]", "the cook console", opaque=True)
        self.click("Derlemeyi / Cloud Worker'ı Başlat", "button", "[data-testid=cook-console]")
        # A file's error event is not the end: the job goes on to its done event.
        wait_for(lambda: self.cook_state() == "SUCCESS", 60, 0.1, "the cook to be published")
        time.sleep(1.0)  # the view paints the last lines a moment after the state changes
        self.save_screenshot("cook-published-with-failures-800x600.png")
        text = self.cook_text()
        check("Başarıyla Mühürlendi" not in text, f"the console calls it a success: {text[-800:]!r}")
        failures = self.session.execute(
            "return [...document.querySelectorAll('[data-testid=cook-failures] li')]"
            ".map((li) => li.innerText.trim());")
        headline = self.session.execute(
            "return document.querySelector('[data-testid=cook-headline]').innerText;")
        check(headline.strip() == f"Yama {len(failures)} hatayla yayımlandı",
              f"the headline reads {headline!r} for {len(failures)} failures")
        for needle in ("Drive dosyası indirilemedi", "Dublaj dosyası eksik, atlanıyor: "
                       "Audio/vo/intro_01.wav", "Dublaj dosyası eksik, atlanıyor: "
                       "Audio/vo/intro_02.wav", "Video FFmpeg Hatası (Data/subtitles.txt)"):
            check(any(needle in f for f in failures), f"no failure names {needle!r}: {failures}")
        check(sum("Drive dosyası indirilemedi" in f for f in failures) == 2,
              f"both takes are listed: {failures}")
        check("3 dosya pakete eklenemedi" in text, f"no count line: {text[-800:]!r}")
        check(KITCHEN_TOKEN not in text and "X-Signature" not in text, "a secret in the log")
        kitchen = self.control("GET", "/__fake/kitchen")
        check([r for r in kitchen["requests"] if r["kind"] == "callback"],
              f"the package was not reported: {[r['kind'] for r in kitchen['requests']]}")
        self.close_console()
        self.control("DELETE", "/__fake/faults")


def main(argv):
    return k.run_suite(__file__, argv, BUDGET_SECONDS,
                       k.parse_suite_args(argv, "kitchen", __doc__), Run, network='require')


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
