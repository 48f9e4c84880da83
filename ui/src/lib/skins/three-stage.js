// Everything the skin figures need of three.js and the player-model viewer, in one module that
// the pages load after their first paint (about half a megabyte of script).
export { Plane, Quaternion, Raycaster, Vector2, Vector3 } from 'three';
export { createViewer } from './viewer.js';
export { PoseDirector, SHY_POSES } from './director.js';
export { IdleClipPlayer } from './clips.js';
export { livePool, stillRenderer } from './card-views.js';
