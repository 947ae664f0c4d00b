import { describe, expect, it } from 'vitest';
import { renderMarkdown } from '../../src/dialogs/markdown';

describe('renderMarkdown', () => {
  const cases: [string, string, string][] = [
    ['strong holding em', '**bold _inner_ text**', '<strong>bold <em>inner</em> text</strong>'],
    ['lone asterisk closed at the end', 'a *lone word', 'a <em>lone word</em>'],
    ['code span shows tags as text', 'use `<b>x</b>` here', 'use <code>&lt;b&gt;x&lt;/b&gt;</code> here'],
    ['other HTML passes through', 'a <div class="hr-spacer"></div> b', 'a <div class="hr-spacer"></div> b'],
    ['no paragraphs, blank lines break', 'one\n\ntwo', 'one<br />two'],
    ['two blanks before a line feed break', 'one  \ntwo', 'one<br />two'],
    ['a single line feed stays', 'one\ntwo', 'one\ntwo'],
    ['hash headings by level', '# Top\n### Third', '<h1>Top</h1><h3>Third</h3>'],
    ['underlined headings', 'Big\n===\nSmall\n---', '<h1>Big</h1><h2>Small</h2>'],
    ['heading text is rendered', '## A **b**', '<h2>A <strong>b</strong></h2>'],
    ['separator after an empty line', 'a\n\n---\nb', 'a<hr />b'],
    ['starred separator', 'a\n* * *\nb', 'a<hr />b'],
    ['bullet list', '- one\n- two', '<ul><li>one</li><li>two</li></ul>'],
    ['numbered list', '1. one\n2. two', '<ol><li>one</li><li>two</li></ol>'],
    ['quote', '> said', '<blockquote>said</blockquote>'],
    ['list items are rendered', '* `a` and **b**', '<ul><li><code>a</code> and <strong>b</strong></li></ul>'],
    ['nested bullets nest', '- one\n    - inner\n    - more\n        - deep\n- two', '<ul><li>one<ul><li>inner</li><li>more<ul><li>deep</li></ul></li></ul></li><li>two</li></ul>'],
    [
      'fenced block with language',
      '```JS\nif (a < b) run("x");\n```',
      '<pre class="code js"><code class="language-js">if (a &lt; b) run(&quot;x&quot;);</code></pre>',
    ],
    ['fenced block without language', '```\nplain\n```', '<pre class="code "><code>plain</code></pre>'],
    [
      'indented lines are poetry',
      'text\n        - sub one\n        - sub two',
      'text<pre class="code poetry"><code>- sub one\n- sub two</code></pre>',
    ],
    ['inline link', '[site](https://a.test/?q="x")', '<a href="https://a.test/?q=&quot;x&quot;">site</a>'],
    ['reference link', 'see [Docs]\n\n[docs]: https://d.test', 'see <a href="https://d.test">Docs</a>'],
    ['link closes open formatting', '**[bold link](u)', '<strong><a href="u">bold link</strong></a>'],
    ['image', '![a "b"](pic.png)', '<img src="pic.png" alt="a &quot;b&quot;">'],
    ['strike', '~~gone~~', '<s>gone</s>'],
    ['__ and ** do not close each other', '**a__b', '<strong>a<strong>b</strong></strong>'],
    ['escaped token stays as written', 'a \\*not em\\* b', 'a \\*not em\\* b'],
    ['surrounding line feeds removed', '\n\nx\n\n', 'x'],
  ];
  it.each(cases)('%s', (_name, input, html) => {
    expect(renderMarkdown(input)).toBe(html);
  });

  it('uses references passed in', () => {
    expect(renderMarkdown('[home]', { home: 'https://h.test' })).toBe('<a href="https://h.test">home</a>');
  });
});
