export { DownloadModal, type DownloadModalProps } from "./DownloadModal.tsx";
export { InstallConsoleHost } from "./InstallProgressModal.tsx";
export { useInstallConsole } from "./installConsoleStore.ts";
