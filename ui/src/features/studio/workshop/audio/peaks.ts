// Peak summaries of decoded audio: one value per bar, normalised so the largest is 1.
export interface ChannelSource {
  length: number;
  getChannelData(channel: number): Float32Array;
}

function normalise(bars: number[]): number[] {
  let max = 0;
  for (const v of bars) if (v > max) max = v;
  const d = max === 0 ? 1 : max;
  return bars.map((v) => v / d);
}

// The mixer's summary: every sample of channel 0 read once.
export function computePeaks(buffer: ChannelSource, count: number): number[] {
  const n = Math.max(0, Math.floor(count));
  const block = n === 0 ? 0 : Math.floor(buffer.length / n);
  if (block === 0) return new Array<number>(n).fill(0);
  const data = buffer.getChannelData(0);
  const bars: number[] = [];
  for (let i = 0; i < n; i++) {
    let sum = 0;
    const start = i * block;
    for (let j = 0; j < block; j++) sum += Math.abs(data[start + j]);
    bars.push(sum / block);
  }
  return normalise(bars);
}

// The clip player's summary: at most about 200 samples a bar, so a long take stays cheap.
export function sampledPeaks(buffer: ChannelSource, count: number): number[] {
  const n = Math.max(0, Math.floor(count));
  const block = n === 0 ? 0 : Math.floor(buffer.length / n);
  if (block === 0) return new Array<number>(n).fill(0);
  const data = buffer.getChannelData(0);
  const step = Math.max(1, Math.floor(block / 200));
  const bars: number[] = [];
  for (let i = 0; i < n; i++) {
    let sum = 0;
    let taken = 0;
    const start = i * block;
    for (let j = 0; j < block; j += step) {
      sum += Math.abs(data[start + j]);
      taken++;
    }
    bars.push(taken === 0 ? 0 : sum / taken);
  }
  return normalise(bars);
}
