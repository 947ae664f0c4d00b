// The asset route announces every file it serves with this banner followed by
// the file's path (the back end's kAssetRequestBanner in src/router/router.h).
export const ASSET_REQUEST_BANNER = 'ORVANE ASSET REQUEST: ';

// The cache announces each removed file with this prefix.
export const ASSET_REMOVAL_PREFIX = 'Removing Downloaded Asset: ';
