// Whether the skin a skeleton wears leaves out what another of its skins
// would show, so the viewer can point the user to OUTFITS.
//
// 'empty': the worn skin shows no part at all while another skin would;
// 'few': the default skin (worn because none was chosen) shows less than
// half of what the fullest skin does (loose parts of a skeleton dressed by
// its skins); null: it is as good as any, or it was chosen as it is.

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type RuntimeObject = any;

export type SkinShortfall = 'empty' | 'few' | null;

// Slots whose setup attachment `skin` supplies, falling back to the default
// skin as the runtimes do; null means the default skin alone.
function partsShownBy(data: RuntimeObject, skin: RuntimeObject): number {
  const fallback = data.defaultSkin;
  let n = 0;
  data.slots.forEach((slot: RuntimeObject, i: number) => {
    const name = slot.attachmentName;
    if (name && (skin?.getAttachment(i, name) ?? fallback?.getAttachment(i, name))) n++;
  });
  return n;
}

export function skinShortfall(skeleton: RuntimeObject): SkinShortfall {
  const data = skeleton?.data;
  if (!data || data.skins.length < 2) return null;
  const worn = skeleton.skin ?? null;
  const chosen = worn !== null && worn !== data.defaultSkin;
  const wearing = partsShownBy(data, worn);
  const others = data.skins.filter((s: RuntimeObject) => s !== worn && s !== data.defaultSkin);
  const best = Math.max(0, ...others.map((s: RuntimeObject) => partsShownBy(data, s)));
  if (best === 0) return null;
  if (wearing === 0) return 'empty';
  return !chosen && wearing * 2 < best ? 'few' : null;
}
