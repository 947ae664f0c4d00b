// Records that cross the bridge.
export interface FileInfo {
  name: string;
  path: string;
  url: string;
}

export interface SpineMetadata {
  id: string;
  version: string;
  isBinary: boolean;
  skelFile: FileInfo;
  atlasFile: FileInfo;
  pngFiles: FileInfo[] | null;
  missingPng: string[] | null;
  hasSkel: boolean;
  hasAtlas: boolean;
  defaultPMA: boolean;
  isMultiPart: boolean;
  additionalParts: SpineMetadata[] | null;
  isRemote: boolean;
  sourceUrl: string;
  sourceName: string;
  // The id the back end knows the asset by, when the list shows it under
  // another one (a name that was already taken).
  cacheId?: string;
  // Kept by the page only: when the record joined the list (ms since 1970),
  // and whether its skeleton file was gone when the library was last checked.
  addedAt?: number;
  missing?: boolean;
}

export interface LogPayload {
  level?: string;
  message: string;
}
