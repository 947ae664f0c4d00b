// Wrapper of the memory monitor's call.
import { call } from './runtime';
import type { MemoryStats } from './records_settings';

export const RunAnalyze = {
  GetMemoryStats: () => call<MemoryStats>('monitors.RunAnalyze.GetMemoryStats'),
};

export type { MemoryStats } from './records_settings';
