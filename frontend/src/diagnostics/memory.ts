// The page's own script heap, in whole mebibytes, as far as the browser tells.

interface MemoryMeasurement {
  bytes: number;
}
interface PerformanceWithMemory {
  measureUserAgentSpecificMemory?: () => Promise<MemoryMeasurement>;
  memory?: { usedJSHeapSize: number };
}

export const NO_FIGURE = '—';

const MIB = 1048576;

// The precise measurement works only in a cross-origin-isolated page; elsewhere
// it refuses, so it counts as offered only there.
export async function pageHeapText(
  perf: PerformanceWithMemory = performance as unknown as PerformanceWithMemory,
  isolated: boolean = globalThis.crossOriginIsolated === true,
): Promise<string> {
  if (isolated && typeof perf.measureUserAgentSpecificMemory === 'function') {
    const m = await perf.measureUserAgentSpecificMemory();
    return String(Math.round(m.bytes / MIB));
  }
  if (perf.memory && typeof perf.memory.usedJSHeapSize === 'number') {
    return String(Math.round(perf.memory.usedJSHeapSize / MIB));
  }
  return NO_FIGURE;
}
