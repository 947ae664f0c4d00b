import { describe, expect, it } from 'vitest';
import { applyCliLog, applyTaskUpdate, emptyTaskList, MAX_LINE_CHARS, MAX_LINES } from '../../src/extraction/taskList';

const task = (name: string, Status: number) => ({
  SourcePath: `/game/${name}`,
  OutputPath: '/out',
  Status,
  Attempts: 0,
  Name: name,
});

describe('task list', () => {
  it('follows a task from start to end with its latest lines', () => {
    let s = emptyTaskList();
    s = applyTaskUpdate(s, task('a', 1));
    for (let i = 0; i < MAX_LINES + 2; i++) s = applyCliLog(s, { name: 'a', message: `line ${i}` });
    s = applyCliLog(s, { name: 'a', message: 'x'.repeat(70000) });
    s = applyTaskUpdate(s, task('a', 2));
    s = applyTaskUpdate(s, task('b', 1));
    s = applyTaskUpdate(s, task('b', 3));

    expect(s.entries.map((e) => [e.name, e.status])).toEqual([
      ['a', 2],
      ['b', 3],
    ]);
    expect(s.entries[0].lines).toHaveLength(MAX_LINES);
    expect(s.entries[0].lines.at(-1)).toBe(`${'x'.repeat(MAX_LINE_CHARS)}…`);
    expect([s.done, s.failed]).toEqual([1, 1]);
  });

  it('the same folder run again is a new entry; late lines go nowhere', () => {
    let s = emptyTaskList();
    s = applyTaskUpdate(s, task('a', 1));
    s = applyTaskUpdate(s, task('a', 2));
    s = applyTaskUpdate(s, task('a', 1));
    s = applyCliLog(s, { name: 'a', message: 'second run' });
    s = applyTaskUpdate(s, task('a', 2));
    s = applyCliLog(s, { name: 'a', message: 'after the end' });
    expect(s.entries).toHaveLength(2);
    expect(s.entries[0].lines).toEqual([]);
    expect(s.entries[1].lines).toEqual(['second run']);
    expect(new Set(s.entries.map((e) => e.key)).size).toBe(2);
  });
});
