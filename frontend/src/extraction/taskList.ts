// What the task list shows, folded from the worker's events: one entry per
// started task with its state and its latest output lines.
import { TaskStatus, type CliLogPayload, type ExtractionTask } from '../bridge/cliExtraction';

export interface TaskEntry {
  key: number;
  name: string;
  sourcePath: string;
  outputPath: string;
  status: number;
  lines: string[];
  // Why a failed task failed ("" otherwise).
  error: string;
}

export interface TaskListState {
  entries: TaskEntry[]; // oldest first, at most MAX_ENTRIES
  done: number;
  failed: number;
  nextKey: number;
}

export const MAX_ENTRIES = 200;
export const MAX_LINES = 4;
// The tool may print lines of 64 KiB; a row shows their start.
export const MAX_LINE_CHARS = 300;

export function emptyTaskList(): TaskListState {
  return { entries: [], done: 0, failed: 0, nextKey: 1 };
}

function clip(line: string): string {
  return line.length > MAX_LINE_CHARS ? `${line.slice(0, MAX_LINE_CHARS)}…` : line;
}

// The running entry a task's later events belong to (tasks run one at a time).
function runningIndex(entries: TaskEntry[], match: (e: TaskEntry) => boolean): number {
  for (let i = entries.length - 1; i >= 0; i--) {
    if (entries[i].status === TaskStatus.Running && match(entries[i])) return i;
  }
  return -1;
}

export function applyTaskUpdate(state: TaskListState, task: ExtractionTask): TaskListState {
  if (task.Status === TaskStatus.Running) {
    const entry: TaskEntry = {
      key: state.nextKey,
      name: task.Name,
      sourcePath: task.SourcePath,
      outputPath: task.OutputPath,
      status: TaskStatus.Running,
      lines: [],
      error: '',
    };
    return { ...state, entries: [...state.entries, entry].slice(-MAX_ENTRIES), nextKey: state.nextKey + 1 };
  }
  const i = runningIndex(state.entries, (e) => e.sourcePath === task.SourcePath);
  const entries = [...state.entries];
  if (i >= 0) entries[i] = { ...entries[i], status: task.Status, outputPath: task.OutputPath, error: task.Error ?? '' };
  return {
    ...state,
    entries,
    done: state.done + (task.Status === TaskStatus.Done ? 1 : 0),
    failed: state.failed + (task.Status === TaskStatus.Failed ? 1 : 0),
  };
}

export function applyCliLog(state: TaskListState, log: CliLogPayload): TaskListState {
  const i = runningIndex(state.entries, (e) => e.name === log.name);
  if (i < 0) return state;
  const entries = [...state.entries];
  entries[i] = { ...entries[i], lines: [...entries[i].lines, clip(log.message)].slice(-MAX_LINES) };
  return { ...state, entries };
}
