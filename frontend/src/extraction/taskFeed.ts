// The task list's store, fed by "task_update" and "cli_log" from the first
// time the extraction page is shown until the page unloads, so tasks keep
// their history while the user is elsewhere.
import { writable } from 'svelte/store';
import { EventsOn } from '../bridge/runtime';
import type { CliLogPayload, ExtractionTask } from '../bridge/cliExtraction';
import { applyCliLog, applyTaskUpdate, emptyTaskList } from './taskList';

export const extractionTasks = writable(emptyTaskList());

let following = false;

export function followExtractionTasks(): void {
  if (following) return;
  following = true;
  EventsOn('task_update', (task) => extractionTasks.update((s) => applyTaskUpdate(s, task as ExtractionTask)));
  EventsOn('cli_log', (log) => extractionTasks.update((s) => applyCliLog(s, log as CliLogPayload)));
}
