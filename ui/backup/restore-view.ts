/** The restore's parts, loaded the first time a restore is wanted: the first screen needs none. */
export { default as BackupOffer } from './backup-offer.svelte';
export { default as RestoreSheet } from './restore-sheet.svelte';
