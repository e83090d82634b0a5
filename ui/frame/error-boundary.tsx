import { Component, type ComponentChildren } from 'preact';
import { errorMessage } from '../client/api-client';
import { Alert } from '../components/alert';

interface Props {
  children: ComponentChildren;
}

interface State {
  error: unknown;
}

function messageOf(error: unknown): string {
  return errorMessage(error) || 'Unknown error';
}

/**
 * Keeps a failing view inside the content area: the sidebar and the health watch go on working,
 * and navigating elsewhere (the parent keys this by location) gives the next view a fresh start.
 */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: undefined };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error('Unknown error') };
  }

  componentDidCatch(error: unknown): void {
    console.error('View failed:', error);
  }

  render() {
    if (this.state.error === undefined) return this.props.children;
    return (
      <div class="mx-auto max-w-4xl p-8">
        <Alert title="This view failed to display.">{messageOf(this.state.error)}</Alert>
        <button
          type="button"
          class="mt-4 rounded-lg bg-surface-800 px-4 py-2 text-sm text-surface-200 hover:bg-surface-700"
          onClick={() => this.setState({ error: undefined })}
        >
          Try again
        </button>
      </div>
    );
  }
}
