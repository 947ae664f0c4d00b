// A minimal Markdown to HTML converter for the built-in changelog. It makes
// no paragraphs (blank lines become line breaks) and escapes only code text
// and attribute values: everything else, HTML included, passes through, which
// is fine because the only input is trusted text compiled into the page.

export type LinkReferences = Record<string, string>;

// One alternative per construct, in priority order; the numbered groups are
// read in renderMarkdown.
const SEPARATOR = String.raw`((?:^|\n+)(?:\n---+|\* \*(?: \*)+)\n)`; // 1
const FENCED = String.raw`(?:^\`\`\` *(\w*)\n([\s\S]*?)\n\`\`\`$)`; // 2 language, 3 body
const INDENTED = String.raw`((?:(?:^|\n+)(?:\t|  {2,}).+)+\n*)`; // 4
// Indented marker lines after an item belong to it: they are its nested list.
const LIST = String.raw`((?:(?:^|\n)([>*+-]|\d+\.)\s+.*(?:\n[ \t]+(?:[*+-]|\d+\.)\s+.*)*)+)`; // 5 block, 6 marker
const IMAGE = String.raw`(?:!\[([^\]]*?)\]\(([^)]+?)\))`; // 7 alt, 8 source
const LINK_OPEN = String.raw`(\[)`; // 9
const LINK_CLOSE = String.raw`(\](?:\(([^)]+?)\))?)`; // 10, 11 address
const UNDERLINED = String.raw`(?:(?:^|\n+)([^\s].*)\n(-{3,}|={3,})(?:\n+|$))`; // 12 text, 13 underline
const HASH_HEADING = String.raw`(?:(?:^|\n+)(#{1,6})\s*(.+)(?:\n+|$))`; // 14 hashes, 15 text
const CODE_SPAN = String.raw`(?:\`([^\`].*?)\`)`; // 16
const INLINE = String.raw`(  \n\n*|\n{2,}|__|\*\*|[_*]|~~)`; // 17

const TOKENS = [
  SEPARATOR,
  FENCED,
  INDENTED,
  LIST,
  IMAGE,
  LINK_OPEN,
  LINK_CLOSE,
  UNDERLINED,
  HASH_HEADING,
  CODE_SPAN,
  INLINE,
].join('|');

// Inline tokens by their second character: a pair toggles an element, a
// single entry is a void element.
const INLINE_TAGS: Record<string, [string, string?]> = {
  '': ['<em>', '</em>'],
  _: ['<strong>', '</strong>'],
  '*': ['<strong>', '</strong>'],
  '~': ['<s>', '</s>'],
  '\n': ['<br />'],
  ' ': ['<br />'],
  '-': ['<hr />'],
};

export function escapeAttribute(text: string): string {
  return text.replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Removes the first line's indentation from every line.
function outdent(text: string): string {
  const indent = (/^[\t ]+/.exec(text) ?? [''])[0];
  return indent ? text.replace(new RegExp('^' + indent, 'gm'), '') : text;
}

function trimLineFeeds(text: string): string {
  return text.replace(/^\n+|\n+$/g, '');
}

// True when text ends in an odd number of backslashes, escaping what follows.
function endsEscaped(text: string): boolean {
  let n = 0;
  for (let i = text.length - 1; i >= 0 && text[i] === '\\'; i--) n++;
  return n % 2 === 1;
}

// One list item per line at the list's own depth; the indented lines under
// an item are rendered as its nested list.
function listItems(block: string, links: LinkReferences): string {
  const items: { text: string; nested: string[] }[] = [];
  for (const line of block.replace(/^\n/, '').split('\n')) {
    if (/^\S/.test(line) || items.length === 0) items.push({ text: line.replace(/^\s*[*+.-]\s*/, ''), nested: [] });
    else items[items.length - 1].nested.push(line);
  }
  return items
    .map(({ text, nested }) => {
      const sub = nested.length > 0 ? renderMarkdown(outdent(nested.join('\n')), links) : '';
      return `<li>${renderMarkdown(text, links)}${sub}</li>`;
    })
    .join('');
}

export function renderMarkdown(markdown: string, references: LinkReferences = {}): string {
  const links: LinkReferences = { ...references };
  const open: string[] = [];
  const tokenizer = new RegExp(TOKENS, 'gm');
  let out = '';
  let last = 0;

  function toggle(token: string): string {
    const tag = INLINE_TAGS[token[1] ?? ''];
    if (!tag) return token;
    if (tag[1] === undefined) return tag[0];
    const closing = open[open.length - 1] === token;
    if (closing) open.pop();
    else open.push(token);
    return closing ? tag[1] : tag[0];
  }

  function closeAll(): string {
    let s = '';
    while (open.length) s += toggle(open[open.length - 1]);
    return s;
  }

  const text = trimLineFeeds(
    markdown.replace(/^\[(.+?)\]:\s*(.+)$/gm, (_line, label: string, address: string) => {
      links[label.toLowerCase()] = address;
      return '';
    }),
  );

  let m: RegExpExecArray | null;
  while ((m = tokenizer.exec(text))) {
    const before = text.substring(last, m.index);
    last = tokenizer.lastIndex;
    let chunk = m[0];
    if (chunk === '') {
      // An empty match cannot move the scan on by itself.
      tokenizer.lastIndex++;
      continue;
    }

    if (endsEscaped(before)) {
      // left as written
    } else if (m[3] !== undefined || m[4] !== undefined) {
      const language = (m[2] ?? '').toLowerCase();
      const body = outdent(trimLineFeeds(escapeAttribute(m[3] ?? m[4])));
      const preClass = m[4] !== undefined ? 'code poetry' : `code ${language}`;
      const codeClass = language ? ` class="language-${language}"` : '';
      chunk = `<pre class="${preClass}"><code${codeClass}>${body}</code></pre>`;
    } else if (m[6] !== undefined) {
      const marker = m[6];
      let block = m[5];
      if (marker === '>') {
        chunk = `<blockquote>${renderMarkdown(outdent(block.replace(/^\s*>/gm, '')), links)}</blockquote>`;
      } else {
        if (marker.includes('.')) block = block.replace(/^\d+/gm, '');
        chunk = `<${marker.includes('.') ? 'ol' : 'ul'}>${listItems(block, links)}</${marker.includes('.') ? 'ol' : 'ul'}>`;
      }
    } else if (m[8] !== undefined) {
      chunk = `<img src="${escapeAttribute(m[8])}" alt="${escapeAttribute(m[7])}">`;
    } else if (m[10] !== undefined) {
      const address = m[11] ?? links[before.toLowerCase()];
      const at = out.lastIndexOf('<a>');
      if (at >= 0 && address !== undefined) {
        out = out.slice(0, at) + `<a href="${escapeAttribute(address)}">` + out.slice(at + 3);
      }
      chunk = closeAll() + '</a>';
    } else if (m[9] !== undefined) {
      chunk = '<a>';
    } else if (m[12] !== undefined || m[14] !== undefined) {
      const level = m[14] !== undefined ? m[14].length : m[13][0] === '=' ? 1 : 2;
      chunk = `<h${level}>${renderMarkdown(m[12] ?? m[15], links)}</h${level}>`;
    } else if (m[16] !== undefined) {
      chunk = `<code>${escapeAttribute(m[16])}</code>`;
    } else if (m[17] !== undefined || m[1] !== undefined) {
      chunk = toggle(m[17] ?? '--');
    }
    out += before + chunk;
  }

  return trimLineFeeds(out + text.substring(last) + closeAll());
}
