import { describe, expect, it } from 'vitest';
import { atlasPageNames } from '../../src/viewer/assetFetch';

describe('atlas page names fetched ahead of the runtime', () => {
  it.each([
    { what: 'one page', text: 'hero.png\nsize: 64, 64\nfilter: Linear, Linear\nhead\n  bounds: 0, 0, 8, 8\n', names: ['hero.png'] },
    {
      what: 'two pages after blank lines, CRLF, trailing blanks trimmed',
      text: '\r\nhero.png  \r\nsize: 64, 64\r\nhead\r\n  bounds: 0, 0, 8, 8\r\n\r\nhero_2.png\r\nsize: 32, 32\r\narm\r\n',
      names: ['hero.png', 'hero_2.png'],
    },
    { what: 'a page that is not a PNG', text: 'hero.webp\nsize: 64, 64\n', names: ['hero.webp'] },
    { what: 'no text', text: '', names: [] },
  ])('$what', ({ text, names }) => {
    expect(atlasPageNames(text)).toEqual(names);
  });
});
