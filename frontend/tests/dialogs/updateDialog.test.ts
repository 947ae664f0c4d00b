import { describe, expect, it } from 'vitest';
import { errorText, plainUpdateError, platformText, progressPercent, stateForInfo, type UpdateState } from '../../src/dialogs/updateDialog';

describe('update dialog rules', () => {
  it('follows the check answer', () => {
    const cases: [UpdateState, boolean | undefined, UpdateState][] = [
      ['idle', false, 'up-to-date'],
      ['error', false, 'up-to-date'],
      ['up-to-date', true, 'idle'],
      ['busy', true, 'busy'],
      ['error', true, 'error'],
      ['idle', undefined, 'idle'],
    ];
    for (const [from, available, to] of cases) expect(stateForInfo(from, { available })).toBe(to);
    expect(stateForInfo('idle', null)).toBe('idle');
  });

  it('rounds progress and cleans texts', () => {
    expect([12.4, 12.6, 100].map(progressPercent)).toEqual([12, 13, 100]);
    expect(errorText(new Error('security mismatch! expected A, got a'))).toBe('security mismatch! expected A, got a');
    expect(platformText('windows_amd64')).toBe('WINDOWS / AMD64');
    expect(platformText('linux_amd64')).toBe('LINUX / AMD64');
  });
});

describe('update failures in plain words', () => {
  it.each([
    ['network error: Could not resolve host: updates.example', 'No connection to the update server'],
    ['network error: Failed to connect to 127.0.0.1 port 9: Connection refused', 'did not answer'],
    ['network error: Operation timed out after 10000 milliseconds', 'took too long'],
    ['server error: 503', 'answered with an error'],
    ['security mismatch! expected ab, got cd', 'did not match its checksum'],
    ['something nobody foresaw', 'The update could not be completed.'],
  ])('%s', (raw, words) => {
    const { plain, detail } = plainUpdateError(`Error: ${raw}`);
    expect(plain).toContain(words);
    expect(detail).toBe(raw);
  });
});
