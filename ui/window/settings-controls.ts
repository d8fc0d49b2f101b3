/** The looks of the settings dialog's controls, shared by its pages. */
import { tv } from 'tailwind-variants';

export const stepButtonClasses =
  'flex size-8 items-center justify-center rounded-md border border-white/15 text-foreground/70 hover:bg-white/5 hover:text-foreground disabled:pointer-events-none disabled:opacity-30';

/** The on/off toggles and the choices of a setting (the auto-save interval, the backups kept). */
export const choiceButtonVariants = tv({
  base: 'h-8 rounded-md border text-sm',
  variants: {
    chosen: {
      true: 'border-white/30 bg-accent text-foreground',
      false: 'border-white/15 text-foreground/40 hover:bg-white/5 hover:text-foreground/60'
    },
    size: { toggle: 'px-4', option: 'px-3' }
  },
  defaultVariants: { chosen: false, size: 'toggle' }
});
