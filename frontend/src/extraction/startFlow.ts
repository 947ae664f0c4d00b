// The start button's road: refusals first (what is missing, in words), then
// the survey of the source folder and the queue. Every outcome is a message
// for the page, never only a console line.
import { CLIExtraction, type ExtractionOptions } from '../bridge/cliExtraction';
import { countText } from '../shell/format';

export interface StartOutcome {
  tone: 'info' | 'error';
  text: string;
}

// A failed call's text without the "Error: " its string form starts with.
function reason(err: unknown): string {
  return String(err instanceof Error ? err.message : err).replace(/^Error: /, '');
}

export async function startExtraction(options: ExtractionOptions): Promise<StartOutcome> {
  try {
    await CLIExtraction.CheckExtraction(options);
  } catch (err) {
    return { tone: 'error', text: reason(err) };
  }
  let fileCount: number;
  try {
    const summary = await CLIExtraction.AnalyzeFolder(options.inputPath);
    console.log('Found:', summary);
    fileCount = summary.fileCount;
  } catch (err) {
    console.error('Failed to analyze folder:', err);
    return { tone: 'error', text: `Cannot read the source folder: ${reason(err)}` };
  }
  try {
    await CLIExtraction.QueueTasks(options);
  } catch (err) {
    console.error('Failed to queue tasks:', err);
    return { tone: 'error', text: `Extraction not started: ${reason(err)}` };
  }
  // Queued is all that is known here: each task's start, end and failure
  // reason show in the task list and the Logs tab as they happen.
  return { tone: 'info', text: `Queued ${countText(fileCount, 'file')} for extraction — each folder's progress shows under Tasks.` };
}
