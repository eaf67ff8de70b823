// A throw-away certificate authority and a server certificate for localhost and
// 127.0.0.1, made with the openssl tool. Clients trust the authority's file
// (caFile) and verify the server as usual.

import { execFile } from "node:child_process";
import { mkdtemp, readFile, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

async function openssl(args, cwd) {
  try {
    await run("openssl", args, { cwd, timeout: 60000 });
  } catch (err) {
    const detail = (err.stderr || err.message || "").toString().trim();
    throw new Error(`openssl ${args[0]} failed: ${detail}`);
  }
}

export async function makeTestCertificate(dir) {
  const folder = dir ?? (await mkdtemp(join(tmpdir(), "kavrin-service-tls-")));
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  await openssl(
    [
      "req",
      "-x509",
      ...ec,
      "-days",
      "30",
      "-subj",
      "/CN=Kavrin Test CA",
      "-keyout",
      "ca-key.pem",
      "-out",
      "ca.pem",
      "-addext",
      "basicConstraints=critical,CA:TRUE",
      "-addext",
      "keyUsage=critical,keyCertSign,cRLSign",
    ],
    folder,
  );
  await openssl(
    ["req", ...ec, "-subj", "/CN=localhost", "-keyout", "server-key.pem", "-out", "server.csr"],
    folder,
  );
  await writeFile(
    join(folder, "server-ext.cnf"),
    [
      "basicConstraints=critical,CA:FALSE",
      "keyUsage=critical,digitalSignature,keyEncipherment",
      "extendedKeyUsage=serverAuth",
      "subjectAltName=DNS:localhost,IP:127.0.0.1",
      "",
    ].join("\n"),
  );
  await openssl(
    [
      "x509",
      "-req",
      "-in",
      "server.csr",
      "-CA",
      "ca.pem",
      "-CAkey",
      "ca-key.pem",
      "-CAcreateserial",
      "-days",
      "30",
      "-extfile",
      "server-ext.cnf",
      "-out",
      "server.pem",
    ],
    folder,
  );
  return {
    dir: folder,
    caFile: join(folder, "ca.pem"),
    cert: await readFile(join(folder, "server.pem")),
    key: await readFile(join(folder, "server-key.pem")),
  };
}
