// Debug drawing: which overlays the inspector turned on, and how they map
// onto the runtimes' own SkeletonDebugRenderer (the same switches exist on
// every line from 3.8 on). The skeleton's bounds are drawn by the player.

export interface DebugLayers {
  bones: boolean;
  regions: boolean;
  meshHull: boolean;
  meshTriangles: boolean;
  boundingBoxes: boolean;
  clipping: boolean;
  paths: boolean;
  bounds: boolean;
}

export type DebugLayer = keyof DebugLayers;

// Order and labels of the inspector's toggles.
export const DEBUG_LAYERS: readonly { id: DebugLayer; label: string }[] = [
  { id: 'bones', label: 'Bones' },
  { id: 'regions', label: 'Regions' },
  { id: 'meshHull', label: 'Mesh hull' },
  { id: 'meshTriangles', label: 'Triangles' },
  { id: 'boundingBoxes', label: 'Bounding boxes' },
  { id: 'clipping', label: 'Clipping' },
  { id: 'paths', label: 'Paths' },
  { id: 'bounds', label: 'Bounds' },
];

export function noDebugLayers(): DebugLayers {
  return { bones: false, regions: false, meshHull: false, meshTriangles: false, boundingBoxes: false, clipping: false, paths: false, bounds: false };
}

// A stored value with every layer present (missing or odd entries are off).
export function debugLayersFrom(stored: Partial<DebugLayers> | null | undefined): DebugLayers {
  const out = noDebugLayers();
  for (const { id } of DEBUG_LAYERS) out[id] = stored?.[id] === true;
  return out;
}

export function anyDebugLayer(layers: DebugLayers | null | undefined): boolean {
  return !!layers && DEBUG_LAYERS.some(({ id }) => layers[id]);
}

// True when the runtime's debug renderer has something to draw (bounds alone
// are drawn without it).
export function needsDebugRenderer(layers: DebugLayers): boolean {
  return DEBUG_LAYERS.some(({ id }) => id !== 'bounds' && layers[id]);
}

interface DebugRendererFlags {
  drawBones: boolean;
  drawRegionAttachments: boolean;
  drawMeshHull: boolean;
  drawMeshTriangles: boolean;
  drawBoundingBoxes: boolean;
  drawClipping: boolean;
  drawPaths: boolean;
  drawSkeletonXY: boolean;
}

export function configureDebugRenderer(renderer: DebugRendererFlags, layers: DebugLayers): void {
  renderer.drawBones = layers.bones;
  renderer.drawRegionAttachments = layers.regions;
  renderer.drawMeshHull = layers.meshHull;
  renderer.drawMeshTriangles = layers.meshTriangles;
  renderer.drawBoundingBoxes = layers.boundingBoxes;
  renderer.drawClipping = layers.clipping;
  renderer.drawPaths = layers.paths;
  renderer.drawSkeletonXY = layers.bones;
}

// Colour of the skeleton-bounds rectangle (RGBA, 0 to 1).
export const BOUNDS_COLOUR: readonly [number, number, number, number] = [1, 1, 0, 0.9];
