// Catalogue categories and loaders: the fallback name and the small picture of each id.
import I_audio_lines from '@lucide/svelte/icons/audio-lines';
import I_backpack from '@lucide/svelte/icons/backpack';
import I_battery_low from '@lucide/svelte/icons/battery-low';
import I_battery_medium from '@lucide/svelte/icons/battery-medium';
import I_bed from '@lucide/svelte/icons/bed';
import I_blocks from '@lucide/svelte/icons/blocks';
import I_box from '@lucide/svelte/icons/box';
import I_boxes from '@lucide/svelte/icons/boxes';
import I_briefcase from '@lucide/svelte/icons/briefcase';
import I_bug from '@lucide/svelte/icons/bug';
import I_camera from '@lucide/svelte/icons/camera';
import I_castle from '@lucide/svelte/icons/castle';
import I_cat from '@lucide/svelte/icons/cat';
import I_clapperboard from '@lucide/svelte/icons/clapperboard';
import I_cloud from '@lucide/svelte/icons/cloud';
import I_cloud_sun from '@lucide/svelte/icons/cloud-sun';
import I_cog from '@lucide/svelte/icons/cog';
import I_coins from '@lucide/svelte/icons/coins';
import I_compass from '@lucide/svelte/icons/compass';
import I_component from '@lucide/svelte/icons/component';
import I_cpu from '@lucide/svelte/icons/cpu';
import I_crown from '@lucide/svelte/icons/crown';
import I_dices from '@lucide/svelte/icons/dices';
import I_drama from '@lucide/svelte/icons/drama';
import I_droplets from '@lucide/svelte/icons/droplets';
import I_earth from '@lucide/svelte/icons/earth';
import I_factory from '@lucide/svelte/icons/factory';
import I_feather from '@lucide/svelte/icons/feather';
import I_flag from '@lucide/svelte/icons/flag';
import I_flame from '@lucide/svelte/icons/flame';
import I_flower_2 from '@lucide/svelte/icons/flower-2';
import I_footprints from '@lucide/svelte/icons/footprints';
import I_gamepad_2 from '@lucide/svelte/icons/gamepad-2';
import I_gauge from '@lucide/svelte/icons/gauge';
import I_gem from '@lucide/svelte/icons/gem';
import I_ghost from '@lucide/svelte/icons/ghost';
import I_globe from '@lucide/svelte/icons/globe';
import I_heart_crack from '@lucide/svelte/icons/heart-crack';
import I_heart_pulse from '@lucide/svelte/icons/heart-pulse';
import I_house from '@lucide/svelte/icons/house';
import I_image from '@lucide/svelte/icons/image';
import I_languages from '@lucide/svelte/icons/languages';
import I_layers from '@lucide/svelte/icons/layers';
import I_layout_dashboard from '@lucide/svelte/icons/layout-dashboard';
import I_leaf from '@lucide/svelte/icons/leaf';
import I_library from '@lucide/svelte/icons/library';
import I_lightbulb from '@lucide/svelte/icons/lightbulb';
import I_lock from '@lucide/svelte/icons/lock';
import I_map from '@lucide/svelte/icons/map';
import I_message_circle from '@lucide/svelte/icons/message-circle';
import I_mic from '@lucide/svelte/icons/mic';
import I_microchip from '@lucide/svelte/icons/microchip';
import I_minimize_2 from '@lucide/svelte/icons/minimize-2';
import I_monitor_smartphone from '@lucide/svelte/icons/monitor-smartphone';
import I_moon from '@lucide/svelte/icons/moon';
import I_mountain_snow from '@lucide/svelte/icons/mountain-snow';
import I_network from '@lucide/svelte/icons/network';
import I_paintbrush from '@lucide/svelte/icons/paintbrush';
import I_palette from '@lucide/svelte/icons/palette';
import I_paw_print from '@lucide/svelte/icons/paw-print';
import I_pickaxe from '@lucide/svelte/icons/pickaxe';
import I_puzzle from '@lucide/svelte/icons/puzzle';
import I_refresh_ccw from '@lucide/svelte/icons/refresh-ccw';
import I_route from '@lucide/svelte/icons/route';
import I_scroll from '@lucide/svelte/icons/scroll';
import I_settings_2 from '@lucide/svelte/icons/settings-2';
import I_shapes from '@lucide/svelte/icons/shapes';
import I_shield from '@lucide/svelte/icons/shield';
import I_skull from '@lucide/svelte/icons/skull';
import I_sofa from '@lucide/svelte/icons/sofa';
import I_sparkles from '@lucide/svelte/icons/sparkles';
import I_sprout from '@lucide/svelte/icons/sprout';
import I_sun from '@lucide/svelte/icons/sun';
import I_sword from '@lucide/svelte/icons/sword';
import I_swords from '@lucide/svelte/icons/swords';
import I_target from '@lucide/svelte/icons/target';
import I_tent from '@lucide/svelte/icons/tent';
import I_timer from '@lucide/svelte/icons/timer';
import I_trees from '@lucide/svelte/icons/trees';
import I_trophy from '@lucide/svelte/icons/trophy';
import I_truck from '@lucide/svelte/icons/truck';
import I_type from '@lucide/svelte/icons/type';
import I_user_check from '@lucide/svelte/icons/user-check';
import I_users from '@lucide/svelte/icons/users';
import I_users_round from '@lucide/svelte/icons/users-round';
import I_utensils from '@lucide/svelte/icons/utensils';
import I_video from '@lucide/svelte/icons/video';
import I_wand_sparkles from '@lucide/svelte/icons/wand-sparkles';
import I_wifi_off from '@lucide/svelte/icons/wifi-off';
import I_wrench from '@lucide/svelte/icons/wrench';
import I_zap from '@lucide/svelte/icons/zap';
import { DICTIONARIES } from '../i18n/i18n.svelte.js';

const ru = (id) => DICTIONARIES.ru?.["cat." + id] ?? id;

/** id → {name, icon}; loaders and the pack types have no picture. */
export const CATEGORY_TABLE = Object.freeze({
  'adventure': { name: ru('adventure'), icon: I_compass },
  'challenging': { name: ru('challenging'), icon: I_mountain_snow },
  'combat': { name: ru('combat'), icon: I_swords },
  'cursed': { name: ru('cursed'), icon: I_ghost },
  'decoration': { name: ru('decoration'), icon: I_sofa },
  'economy': { name: ru('economy'), icon: I_coins },
  'equipment': { name: ru('equipment'), icon: I_shield },
  'food': { name: ru('food'), icon: I_utensils },
  'game-mechanics': { name: ru('game-mechanics'), icon: I_cog },
  'kitchen-sink': { name: ru('kitchen-sink'), icon: I_boxes },
  'library': { name: ru('library'), icon: I_library },
  'lightweight': { name: ru('lightweight'), icon: I_feather },
  'magic': { name: ru('magic'), icon: I_wand_sparkles },
  'management': { name: ru('management'), icon: I_briefcase },
  'minigame': { name: ru('minigame'), icon: I_gamepad_2 },
  'mobs': { name: ru('mobs'), icon: I_bug },
  'multiplayer': { name: ru('multiplayer'), icon: I_users },
  'optimization': { name: ru('optimization'), icon: I_zap },
  'quests': { name: ru('quests'), icon: I_scroll },
  'social': { name: ru('social'), icon: I_message_circle },
  'storage': { name: ru('storage'), icon: I_box },
  'technology': { name: ru('technology'), icon: I_cpu },
  'transportation': { name: ru('transportation'), icon: I_truck },
  'utility': { name: ru('utility'), icon: I_wrench },
  'worldgen': { name: ru('worldgen'), icon: I_globe },
  'modded': { name: ru('modded'), icon: I_puzzle },
  'realistic': { name: ru('realistic'), icon: I_sparkles },
  'simplistic': { name: ru('simplistic'), icon: I_minimize_2 },
  'themed': { name: ru('themed'), icon: I_palette },
  'tweaks': { name: ru('tweaks'), icon: I_settings_2 },
  'vanilla': { name: ru('vanilla'), icon: I_leaf },
  'audio': { name: ru('audio'), icon: I_audio_lines },
  'blocks': { name: ru('blocks'), icon: I_blocks },
  'core-shaders': { name: ru('core-shaders'), icon: I_component },
  'entities': { name: ru('entities'), icon: I_cat },
  'environment': { name: ru('environment'), icon: I_trees },
  'fonts': { name: ru('fonts'), icon: I_type },
  'gui': { name: ru('gui'), icon: I_layout_dashboard },
  'items': { name: ru('items'), icon: I_gem },
  'locale': { name: ru('locale'), icon: I_languages },
  'models': { name: ru('models'), icon: I_shapes },
  'cartoon': { name: ru('cartoon'), icon: I_paw_print },
  'fantasy': { name: ru('fantasy'), icon: I_castle },
  'semi-realistic': { name: ru('semi-realistic'), icon: I_image },
  'vanilla-like': { name: ru('vanilla-like'), icon: I_sprout },
  'atmosphere': { name: ru('atmosphere'), icon: I_cloud_sun },
  'bloom': { name: ru('bloom'), icon: I_sun },
  'colored-lighting': { name: ru('colored-lighting'), icon: I_lightbulb },
  'foliage': { name: ru('foliage'), icon: I_flower_2 },
  'path-tracing': { name: ru('path-tracing'), icon: I_route },
  'pbr': { name: ru('pbr'), icon: I_layers },
  'reflections': { name: ru('reflections'), icon: I_droplets },
  'shadows': { name: ru('shadows'), icon: I_moon },
  'high': { name: ru('high'), icon: I_gauge },
  'low': { name: ru('low'), icon: I_battery_low },
  'medium': { name: ru('medium'), icon: I_battery_medium },
  'potato': { name: ru('potato'), icon: I_microchip },
  'screenshot': { name: ru('screenshot'), icon: I_camera },
  'datapack': { name: 'Датапак', icon: null },
  'resourcepack': { name: 'Ресурспак', icon: null },
  'minecraft': { name: 'Ресурспак', icon: null },
  'fabric': { name: 'Fabric', icon: null },
  'forge': { name: 'Forge', icon: null },
  'neoforge': { name: 'NeoForge', icon: null },
  'quilt': { name: 'Quilt', icon: null },
  'babric': { name: 'Babric', icon: null },
  'bta-babric': { name: 'BTA (Babric)', icon: null },
  'java-agent': { name: 'Java Agent', icon: null },
  'legacy-fabric': { name: 'Legacy Fabric', icon: null },
  'liteloader': { name: 'LiteLoader', icon: null },
  'nilloader': { name: 'NilLoader', icon: null },
  'ornithe': { name: 'Ornithe', icon: null },
  'rift': { name: 'Rift', icon: null },
  'canvas': { name: 'Canvas', icon: null },
  'iris': { name: 'Iris', icon: null },
  'optifine': { name: 'OptiFine', icon: null },
  'bukkit': { name: 'Bukkit', icon: null },
  'folia': { name: 'Folia', icon: null },
  'paper': { name: 'Paper', icon: null },
  'purpur': { name: 'Purpur', icon: null },
  'spigot': { name: 'Spigot', icon: null },
  'sponge': { name: 'Sponge', icon: null },
  'bungeecord': { name: 'BungeeCord', icon: null },
  'waterfall': { name: 'Waterfall', icon: null },
  'geyser': { name: 'Geyser Extension', icon: null },
  'velocity': { name: 'Velocity', icon: null },
});

/** The server catalogue's categories, each with its own picture. */
export const SERVER_CATEGORY_ICONS = Object.freeze({
  'type-vanilla': I_leaf,
  'type-modded': I_puzzle,
  'pokemon': I_paw_print,
  'bosses': I_skull,
  'questing': I_scroll,
  'classes': I_users_round,
  'teams': I_flag,
  'personal-worlds': I_earth,
  'media': I_clapperboard,
  'op': I_crown,
  'custom-content': I_sparkles,
  'dungeons': I_castle,
  'plots': I_map,
  'economy': I_coins,
  'pve': I_sword,
  'pvp': I_swords,
  'anarchy': I_flame,
  'vanilla-like': I_sprout,
  'oneblock': I_box,
  'racing': I_timer,
  'towns': I_house,
  'battle-royale': I_target,
  'microgames': I_dices,
  'minigames': I_gamepad_2,
  'parkour': I_footprints,
  'prison': I_lock,
  'factions': I_shield,
  'bedwars': I_bed,
  'gens': I_factory,
  'kitpvp': I_backpack,
  'lifesteal': I_heart_pulse,
  'rpg': I_wand_sparkles,
  'skyblock': I_cloud,
  'world-resets': I_refresh_ccw,
  'crossplay': I_monitor_smartphone,
  'offline-mode': I_wifi_off,
  'whitelisted': I_user_check,
  'survival-mode': I_pickaxe,
  'adventure-mode': I_compass,
  'network': I_network,
  'keep-inventory': I_backpack,
  'creative-mode': I_paintbrush,
  'hardcore-mode': I_heart_crack,
  'smp': I_tent,
  'recording-smp': I_video,
  'mmo': I_globe,
  'roleplay': I_drama,
  'creator-community': I_mic,
  'competitive': I_trophy,
  'social': I_message_circle,
  'technical': I_cpu,
});
