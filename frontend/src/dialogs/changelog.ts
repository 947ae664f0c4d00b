// The built-in changelog and the two views made of it: the short entries of
// the home section's LOGS card and the rendered sections of the archive.
//
// The text is a list of releases, newest first, each starting with a heading
// "# <date>/v<version>", separated by lines of three hyphens.
import changelogText from './changelog.md?raw';
import { renderMarkdown } from './markdown';

export const CHANGELOG: string = changelogText;

export interface HomeChangelogEntry {
  date: string;
  v: string;
  task: string;
}

export interface ArchiveSection {
  id: string;
  label: string;
  sublabel: string;
  html: string;
}

export const NO_SUMMARY = 'No summary available.';

// "# 2026.02/v1.0.0-a": the date is everything before the last "/v".
const VERSION_HEADING = /^#[ \t]+(.+)\/(v.*)$/m;
const SUMMARY_HEADING = /^### (?:HIGHLIGHTS|SUMMARY)$/m;

export interface VersionHeading {
  date: string;
  version: string;
  // Where the heading line sits in the piece.
  index: number;
  length: number;
}

export function readVersionHeading(piece: string): VersionHeading | null {
  const m = VERSION_HEADING.exec(piece);
  if (!m) return null;
  return { date: m[1].trim(), version: m[2].trim(), index: m.index, length: m[0].length };
}

// The version without anything but ASCII letters and digits: "v1.0.0-a" -> "v100a".
export function sectionId(version: string): string {
  return version.replace(/[^A-Za-z0-9]/g, '');
}

function readSummary(piece: string): string {
  const heading = SUMMARY_HEADING.exec(piece);
  if (!heading) return NO_SUMMARY;
  const rest = piece.slice(heading.index + heading[0].length);
  let end = rest.length;
  const nextHeading = /^###/m.exec(rest);
  if (nextHeading) end = Math.min(end, nextHeading.index);
  const separator = rest.indexOf('---');
  if (separator >= 0) end = Math.min(end, separator);
  return rest
    .slice(0, end)
    .trim()
    .replace(/\*\*/g, '')
    .replace(/`+/g, '');
}

export function parseHomeChangelog(text: string = CHANGELOG): HomeChangelogEntry[] {
  const entries: HomeChangelogEntry[] = [];
  for (const piece of text.split(/^-{3,}$/m)) {
    if (!piece.trim()) continue;
    const heading = readVersionHeading(piece);
    if (!heading) continue;
    entries.push({ date: heading.date, v: heading.version, task: readSummary(piece) });
  }
  return entries;
}

// Separator lines become spacing blocks, numbered items bullets, and nested
// bullets get four blanks per level of their indentation.
export function prepareArchiveBody(body: string): string {
  return body
    .replace(/\n---\n/g, '\n<div class="hr-spacer"></div>\n')
    .split('\n')
    .map((line) => line.replace(/^\s*\d+\.\s+/, '- '))
    .map((line) => line.replace(/^(\s+)-/, (_m, indent: string) => ' '.repeat(indent.length * 4) + '-'))
    .join('\n');
}

export function parseArchiveSections(text: string = CHANGELOG): ArchiveSection[] {
  const sections: ArchiveSection[] = [];
  for (const piece of text.split(/^(?=#[ \t])/m)) {
    const heading = readVersionHeading(piece);
    if (!heading) continue;
    // The heading is shown by the section's own header, not in its body.
    const body = piece.slice(0, heading.index) + piece.slice(heading.index + heading.length);
    sections.push({
      id: sectionId(heading.version),
      label: heading.version,
      sublabel: heading.date,
      html: renderMarkdown(prepareArchiveBody(body)),
    });
  }
  return sections;
}
