// The 44-byte header of a PCM WAV file claiming `seconds` of sound (the data itself is left
// to the caller): what the take checks read before anything is decoded.
export function wavHeader(seconds: number, byteRate = 100): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(44);
  const v = new DataView(out.buffer);
  const put = (at: number, text: string) =>
    [...text].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  const data = Math.round(seconds * byteRate);
  put(0, "RIFF");
  v.setUint32(4, 36 + data, true);
  put(8, "WAVE");
  put(12, "fmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true); // PCM
  v.setUint16(22, 1, true); // mono
  v.setUint32(24, byteRate, true); // one byte a sample
  v.setUint32(28, byteRate, true);
  v.setUint16(32, 1, true);
  v.setUint16(34, 8, true);
  put(36, "data");
  v.setUint32(40, data, true);
  return out;
}
