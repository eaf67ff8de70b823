// The self-updater's feed: "/hub-updates/update.json" on the delivery host.
//
// At start-up a minisign key pair is made with the `minisign` tool (never a committed key),
// a package is signed with it, and these files are written under `cdnDir`/hub-updates/:
//
//   update.json                   version 0.2.0, the package and its good signature
//   update-flipped.json           the same signature over a package with one byte flipped
//   update-wrong-key.json         a signature made with another key
//   update-tampered-comment.json  the good signature with its trusted comment altered
//   update-same.json              version 0.1.0, the program's own: no update
//   update-old-signed.json        claims the version, but carries an older package (0.0.9)
//                                 with its own good signature, which names 0.0.9
//   kavrin-<version>, kavrin-<version>-flipped   the packages
//   minisign.pub                  the public-key file
//   updater-public-key.txt        the same in base64, the form the program is configured with
//
// The package is KAVRIN_FAKE_UPDATE_PACKAGE when that names a file (an end-to-end run offers
// a copy of the program), else a small stand-in; KAVRIN_FAKE_UPDATE_VERSION overrides 0.2.0.
// Package addresses use the https delivery host when it runs (the program refuses http).
// Without the minisign tool nothing is written and the feed answers 404.

import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export const FEED_DIR = "hub-updates";
export const DEFAULT_UPDATE_VERSION = "0.2.0";
export const CURRENT_VERSION = "0.1.0";

async function haveMinisign() {
  try {
    await run("minisign", ["-v"]);
    return true;
  } catch {
    return false;
  }
}

async function makeKey(dir, name) {
  const pub = join(dir, `${name}.pub`);
  const key = join(dir, `${name}.key`);
  await run("minisign", ["-G", "-W", "-f", "-p", pub, "-s", key]);
  return { pub, key };
}

async function sign(key, file, sigFile, comment) {
  await run("minisign", ["-S", "-s", key.key, "-m", file, "-x", sigFile, "-t", comment]);
  return readFile(sigFile, "utf8");
}

const b64 = (text) => Buffer.from(text, "utf8").toString("base64");

function feed(version, url, signature) {
  const entry = { url, signature: b64(signature) };
  return JSON.stringify(
    {
      version,
      notes: "Kavrin Hub test güncellemesi",
      pub_date: "2025-01-01T00:00:00Z",
      platforms: { "linux-x86_64": entry, "windows-x86_64": entry },
    },
    null,
    2,
  );
}

export async function prepareUpdateFeed({ cdnDir, cdn, urls }) {
  void cdn;
  if (!(await haveMinisign())) return null;
  const version = process.env.KAVRIN_FAKE_UPDATE_VERSION || DEFAULT_UPDATE_VERSION;
  const out = join(cdnDir, FEED_DIR);
  await mkdir(out, { recursive: true });
  // The secret keys stay beside the served folder, never in it.
  const keys = await mkdtemp(join(dirname(cdnDir), "update-keys-"));
  const good = await makeKey(keys, "release");
  const other = await makeKey(keys, "other");

  let bytes;
  const given = process.env.KAVRIN_FAKE_UPDATE_PACKAGE;
  if (given) bytes = await readFile(given);
  else bytes = Buffer.from(`#!/bin/sh\necho "kavrin ${version}"\n`);
  const name = `kavrin-${version}`;
  const packageFile = join(out, name);
  await writeFile(packageFile, bytes, { mode: 0o755 });
  const flipped = Buffer.from(bytes);
  flipped[Math.floor(flipped.length / 2)] ^= 0x01;
  await writeFile(join(out, `${name}-flipped`), flipped, { mode: 0o755 });

  const comment = `kavrin ${version}`;
  const signature = await sign(good, packageFile, join(keys, "good.minisig"), comment);
  const foreign = await sign(other, packageFile, join(keys, "other.minisig"), comment);
  const tampered = signature.replace(
    `trusted comment: ${comment}`,
    "trusted comment: kavrin 9.9.9",
  );

  // An older release, rightly signed for what it is.
  const oldName = "kavrin-0.0.9";
  const oldBytes = Buffer.from('#!/bin/sh\necho "kavrin 0.0.9"\n');
  await writeFile(join(out, oldName), oldBytes, { mode: 0o755 });
  const oldSig = await sign(good, join(out, oldName), join(keys, "old.minisig"), "kavrin 0.0.9");

  const base = `${urls.cdnHttps ?? urls.cdn}/${FEED_DIR}`;
  const files = {
    "update.json": feed(version, `${base}/${name}`, signature),
    "update-flipped.json": feed(version, `${base}/${name}-flipped`, signature),
    "update-wrong-key.json": feed(version, `${base}/${name}`, foreign),
    "update-tampered-comment.json": feed(version, `${base}/${name}`, tampered),
    "update-same.json": feed(CURRENT_VERSION, `${base}/${name}`, signature),
    "update-old-signed.json": feed(version, `${base}/${oldName}`, oldSig),
  };
  for (const [file, text] of Object.entries(files)) await writeFile(join(out, file), text);
  const publicKey = await readFile(good.pub, "utf8");
  await writeFile(join(out, "minisign.pub"), publicKey);
  await writeFile(join(out, "updater-public-key.txt"), b64(publicKey));
  return { version, publicKey: b64(publicKey), feed: `${base}/update.json` };
}
