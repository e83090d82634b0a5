// The server's models: installed, downloading (this view's one request), or to download.
import { CircleCheck, Download, LoaderCircle } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { api, errorMessage } from '../../client/api-client';
import type { ModelInfo } from '../../client/types';
import { appStore, useAppStore } from '../../store/app-store';

export function sizeLine(model: ModelInfo): string {
  if (model.size_estimate) return model.size_estimate;
  if (model.size_mb !== undefined && model.size_mb !== 0) return `${model.size_mb} MB`;
  return '';
}

export function ModelsSection() {
  const models = useAppStore((s) => s.models);
  const [downloading, setDownloading] = useState<string | null>(null);
  // Why the last download was refused, so the user is not left with a button that did nothing.
  const [failure, setFailure] = useState<{ name: string; message: string } | null>(null);

  const download = async (name: string) => {
    setDownloading(name);
    setFailure(null);
    try {
      await api.downloadModel(name);
      await appStore.getState().refreshModels();
    } catch (error) {
      console.error('Download failed:', error);
      setFailure({ name, message: errorMessage(error) || 'Download failed' });
    } finally {
      setDownloading(null);
    }
  };

  if (models.length === 0) {
    return <p class="py-4 text-center text-sm text-surface-500">Could not load model list from server</p>;
  }
  return (
    <div class="divide-y divide-surface-700">
      {models.map((model) => (
        <div key={model.name} data-testid="model-row" class="flex items-center justify-between gap-4 py-3">
          <div>
            <div class="font-medium text-surface-100">{model.name}</div>
            <div class="text-xs text-surface-500">{sizeLine(model)}</div>
            {failure?.name === model.name && (
              <div role="alert" class="mt-1 text-xs text-red-400">
                {failure.message}
              </div>
            )}
          </div>
          {model.downloaded ? (
            <span class="flex items-center gap-1 text-sm text-emerald-400">
              <CircleCheck size={16} />
              Installed
            </span>
          ) : model.name === downloading ? (
            <span class="flex items-center gap-1 text-sm text-primary-400">
              <LoaderCircle size={16} class="animate-spin" />
              Downloading...
            </span>
          ) : (
            <button
              type="button"
              class="flex items-center gap-1 rounded-lg px-3 py-1.5 text-sm text-surface-400 hover:bg-surface-800 hover:text-primary-400"
              onClick={() => void download(model.name)}
            >
              <Download size={16} />
              Download
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
