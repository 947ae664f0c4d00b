// Wrappers of the AssetThumbnails methods: pictures of assets kept by the
// back end, named by the contents of the files given.
import { call } from './runtime';

export const AssetThumbnails = {
  // The stored PNG (base64) of the asset made of these files, "" when none.
  Thumbnail: (files: string[]) => call<string>('common.AssetThumbnails.Thumbnail', files),
  StoreThumbnail: (files: string[], png: string) => call<void>('common.AssetThumbnails.StoreThumbnail', files, png),
};
