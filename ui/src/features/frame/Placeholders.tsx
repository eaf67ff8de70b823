import type { ReactNode } from "react";

function Centred({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-[60vh] items-center justify-center px-6 text-center">{children}</div>
  );
}

export function LibraryPlaceholder() {
  return (
    <Centred>
      <h1 className="text-3xl font-black tracking-tight text-white">Kütüphaneniz Çok Yakında</h1>
    </Centred>
  );
}

export function SettingsPlaceholder() {
  return (
    <Centred>
      <h1 className="text-3xl font-black tracking-tight text-white">Ayarlar Çok Yakında</h1>
    </Centred>
  );
}

// Stands in for a screen that is still being built.
export function ScreenPlaceholder({ title, detail }: { title: string; detail?: string }) {
  return (
    <Centred>
      <div data-testid="screen-placeholder">
        <h1 className="text-3xl font-black tracking-tight text-white">{title}</h1>
        {detail && <p className="mt-3 text-sm text-kavrin-text-dark">{detail}</p>}
      </div>
    </Centred>
  );
}
