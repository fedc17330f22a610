import { CircleCheck, Info, TriangleAlert, X, type IconComponent } from "../icons";
import { appStore, type ToastTone } from "../store/appStore";

const TONE_ICONS: Record<ToastTone, IconComponent> = {
  neutral: Info,
  success: CircleCheck,
  warning: TriangleAlert,
  danger: TriangleAlert,
};

/** The short notices at the window's edge, oldest first. */
export function ToastRegion() {
  const toasts = appStore((state) => state.toasts);
  const dismissToast = appStore((state) => state.dismissToast);
  return (
    <div className="toast-region" aria-live="polite" aria-relevant="additions">
      {toasts.map(({ id, message, tone }) => {
        const Icon = TONE_ICONS[tone] ?? Info;
        return (
          <div
            key={id}
            className="toast"
            data-tone={tone}
            role={tone === "danger" ? "alert" : "status"}
          >
            <Icon size={17} />
            <span>{message}</span>
            <button type="button" aria-label="Dismiss" onClick={() => dismissToast(id)}>
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
